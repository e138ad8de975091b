// A voucher with three kinds of lines: a fixed rate with sustraendo, a fractional base and a
// Tarifa N. 2 payment that crosses a band, each with its description, base share and rate.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "database/database.h"
#include "output/documents.h"
#include "output/pdf.h"
#include "pdf_text.h"
#include "rules/rules.h"
#include "temp_base_dir.h"
#include "temp_dir.h"

namespace quorvi::testing {
namespace {

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

class VoucherOfConcepts : public BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        update_config({{"rif_agente", std::string("J000029610")},
                       {"nombre_agente", std::string("FUNDACION PRUEBA")}});
        march_ = get_or_create_periodo(2025, 3);
        const auto pid = march_.get_int("id");
        const auto firm =
            get_or_create_beneficiario("V123456781", "LEE WONG", "PJND").get_int("id");
        // 80,000 of Tarifa N. 2 base paid in January.
        insertar_retencion(get_or_create_periodo(2025, 1).get_int("id"), firm, "E", "E",
                           "10/01/2025", "060", 80000, 15, 12000, 0);
        auto add = [&](const char* fac, const char* cod, double monto, double pct) {
            agregar_retencion_manual(pid, LineaManual{firm, fac, std::string("C-") + fac,
                                                      "05/03/2025", cod, monto, pct});
        };
        add("F-1", "002", 10000, 3);   // fixed rate with sustraendo: 192.50
        add("F-2", "034", 10000, 34);  // royalties on 90 %: 3,060.00
        add("F-3", "056", 20000, 0);   // 6,000 at 15 % and 14,000 at 22 %: 3,980.00
    }
    PeriodRecord march_;
    TempDir dir_;
};

TEST_F(VoucherOfConcepts, EachLineShowsItsDescriptionBaseAndRateAndTheBands) {
    const auto cs = comprobantes_periodo(march_);
    ASSERT_EQ(cs.size(), 1u);
    const auto& l = cs[0].lineas;
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].base_pct, 100);
    EXPECT_TRUE(l[0].tramos.empty());
    EXPECT_EQ(l[1].base_pct, 90);
    EXPECT_DOUBLE_EQ(l[1].base, 9000);
    // The decree's words with their accents: the document is handed to the beneficiary.
    EXPECT_EQ(l[1].concepto, "Regal\u00edas y dem\u00e1s participaciones an\u00e1logas (PNNR)");
    EXPECT_EQ(l[2].tramos, (std::vector<PorcionRetencion>{{6000, 15}, {14000, 22}}));
    EXPECT_DOUBLE_EQ(l[2].retenido, 3980);

    const std::string path = (dir_.path() / "c.pdf").string();
    escribir_comprobantes_pdf(cs, path);
    const auto pages = pdf_pages(path);
    ASSERT_EQ(pages.size(), 1u);
    for (const char* text : {"192.50", "107.50", "(base 90%: Bs.", "9,000.00", "3,060.00",
                             "Tarifa N.\u00ba 2: tramo al 15%", "6,000.00",
                             "Tarifa N.\u00ba 2: tramo al 22%", "14,000.00", "3,980.00"})
        EXPECT_TRUE(has(pages[0], text)) << text << " in:\n" << pages[0];
    // Amounts shown the Venezuelan way are printed that way too.
    usar_formato_montos(FormatoMontos::Coma);
    escribir_comprobantes_pdf(cs, path);
    usar_formato_montos(FormatoMontos::Punto);
    const std::string venezolano = pdf_pages(path).at(0);
    for (const char* text : {"(base 90%: Bs.", "9.000,00", "3.060,00", "14.000,00", "7.232,50"})
        EXPECT_TRUE(has(venezolano, text)) << text << " in:\n" << venezolano;
    escribir_comprobantes_pdf(cs, path);
    // A picture of the page for a person to look at.
    if (const char* shots = std::getenv("QUORVI_SHOTS_DIR"))
        std::system(
            ("pdftoppm -png -r 80 -singlefile '" + path + "' '" + shots + "/comprobante_conceptos'")
                .c_str());
}

TEST_F(VoucherOfConcepts, TheAnnualRelationGivesTheYearByCodeWithBaseAndRate) {
    const RelacionAnual rel = relacion_anual(2025);
    ASSERT_EQ(rel.beneficiarios.size(), 1u);
    const auto& cs = rel.beneficiarios[0].conceptos;
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0].codigo, "002");
    EXPECT_EQ(cs[0].porcentaje, 3);
    EXPECT_EQ(cs[1].codigo, "034");
    EXPECT_EQ(cs[1].base_pct, 90);
    EXPECT_EQ(cs[2].codigo, "056");
    EXPECT_TRUE(cs[2].tarifa2);
    EXPECT_DOUBLE_EQ(cs[2].retenido, 3980);
    EXPECT_EQ(cs[3].codigo, "060");
    EXPECT_DOUBLE_EQ(cs[3].monto, 80000);

    const std::string path = (dir_.path() / "r.pdf").string();
    escribir_relacion_anual_pdf(rel, path);
    const auto pages = pdf_pages(path);
    ASSERT_EQ(pages.size(), 1u);
    for (const char* text : {"Regal\u00edas", "90%", "34%", "Tarifa N.\u00ba 2", "80,000.00"})
        EXPECT_TRUE(has(pages[0], text)) << text << " in:\n" << pages[0];
    if (const char* shots = std::getenv("QUORVI_SHOTS_DIR"))
        std::system(
            ("pdftoppm -png -r 80 -singlefile '" + path + "' '" + shots + "/relacion_conceptos'")
                .c_str());
}

}  // namespace
}  // namespace quorvi::testing
