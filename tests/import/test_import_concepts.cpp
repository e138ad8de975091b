// The import of lines of any concept code: the base share, Tarifa N. 2 on the beneficiary's base
// of the fiscal year (stored lines and the import's own earlier lines), and the warnings about
// person types and RIF check digits before an import.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "import/import.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

PreviewRecord row(const std::string& rif, const std::string& nombre, const std::string& fac,
                  const std::string& cod, double monto, double pct, const std::string& tipo) {
    PreviewRecord r;
    r.set("fecha", std::string("01/03/2025"));
    r.set("rif", rif);
    r.set("nombre", nombre);
    r.set("monto", monto);
    r.set("cod", cod);
    r.set("pct", pct);
    r.set("fac", fac);
    r.set("ctrl", fac);
    r.set("tipo", tipo);
    r.set("cat", std::string("EMPRESA"));
    return r;
}

class ImportOfConcepts : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        pid = get_or_create_periodo(2025, 3).get_int("id");
        firm =
            get_or_create_beneficiario("J070133805", "FOREIGN CO", "PJND", "EMPRESA").get_int("id");
        // 80,000 of Tarifa N. 2 base paid to the firm in January.
        insertar_retencion(get_or_create_periodo(2025, 1).get_int("id"), firm, "E", "E",
                           "10/01/2025", "056", 80000, 15, 12000, 0, "MANUAL");
    }
    std::int64_t pid = 0, firm = 0;
};

TEST_F(ImportOfConcepts, EachCodeWithholdsOnItsBaseAndTarifa2CountsTheYear) {
    const std::vector<PreviewRecord> preview = {
        row("P000000014", "LEE", "1", "003", 10000, 34, "PNNR"),  // 9,000 at 34 %
        // 80,000 -> 90,000: 6,000 at 15 % and 4,000 at 22 %; then 90,000 -> 95,000 at 22 %.
        row("J070133805", "FOREIGN CO", "2", "056", 10000, 2, "PJND"),
        row("J070133805", "FOREIGN CO", "3", "056", 5000, 2, "PJND"),
        // A beneficiary the import creates starts the year at nothing.
        row("J000029610", "NEW CO", "4", "56", 10000, 2, "PJND"),
        row("J000029610", "NEW CO", "5", "056", 80000, 2, "PJND"),
    };
    ASSERT_EQ(importar_preview(preview, {0, 1, 2, 3, 4}, pid), 5);
    const auto lines = get_retenciones_periodo(pid);
    ASSERT_EQ(lines.size(), 5u);
    struct Want {
        double monto, pct, ret;
    };
    const Want want[] = {{10000, 34, 3060},
                         {10000, 22, 1780},
                         {5000, 22, 1100},
                         {10000, 15, 1500},
                         // 10,000 -> 90,000: 76,000 at 15 % and 4,000 at 22 %.
                         {80000, 22, 11400 + 880}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(lines[i].get_double("monto_operacion"), want[i].monto);
        EXPECT_DOUBLE_EQ(lines[i].get_double("porcentaje_retencion"), want[i].pct);
        EXPECT_DOUBLE_EQ(lines[i].get_double("monto_retenido"), want[i].ret);
        EXPECT_DOUBLE_EQ(lines[i].get_double("sustraendo"), 0);
    }
}

TEST_F(ImportOfConcepts, LinesForAnotherPersonTypeAreListed) {
    get_or_create_beneficiario("V123456781", "ANA", "PNR");
    const std::vector<PreviewRecord> preview = {
        row("V123456781", "ANA", "1", "046", 1000, 16, "PNR"),        // stored PNR, code PNNR
        row("J070133805", "FOREIGN CO", "2", "055", 1000, 2, "PJD"),  // stored PJND, code PJD
        row("J000029610", "NEW CO", "3", "055", 1000, 2, "PJD"),      // new PJD: agrees
        row("G200001100", "ALCALDIA", "4", "002", 1000, 3, "PJD"),    // new PJD, code PNR
        row("V000000090", "", "5", "046", 1000, 16, "PNR"),           // not ticked
    };
    const auto found = revisar_tipos_persona(preview, {0, 1, 2, 3});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, 0);
    EXPECT_EQ(found[0].aviso,
              "El codigo 046 es Premios de loterias y de hipodromos (PNNR); el beneficiario "
              "V123456781 es PNR");
    EXPECT_EQ(found[1].id, 1);
    EXPECT_EQ(found[1].aviso,
              "El codigo 055 es Servicios contratados (PJD); el beneficiario J070133805 es PJND");
    EXPECT_EQ(found[2].id, 3);
    EXPECT_EQ(found[2].aviso.substr(0, 50), "El codigo 002 es Honorarios Prof. No Mercantiles (");
}

TEST_F(ImportOfConcepts, RifsWithAWrongCheckDigitAreWarnedOnce) {
    const std::vector<PreviewRecord> preview = {
        row("J000029611", "A", "1", "055", 1, 2, "PJD"),
        row("J000029610", "B", "2", "055", 1, 2, "PJD"),
        row("J000029611", "A", "3", "055", 1, 2, "PJD"),
        row("V12345678", "C", "4", "002", 1, 3, "PNR"),  // not a RIF: nothing to check
        row("V123456789", "D", "5", "002", 1, 3, "PNR"),
    };
    EXPECT_EQ(avisos_rif_preview(preview),
              (std::vector<std::string>{
                  "El digito verificador del RIF J000029611 no corresponde (se esperaba 0)",
                  "El digito verificador del RIF V123456789 no corresponde (se esperaba 1)"}));
}

}  // namespace
}  // namespace quorvi
