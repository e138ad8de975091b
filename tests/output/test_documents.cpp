// Vouchers and the annual relation: the PDFs read back with pdftotext carry every stored figure
// of the lines they cover, and nothing of the lines they leave out.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "database/database.h"
#include "output/accents.h"
#include "output/documents.h"
#include "output/pdf.h"
#include "output/table_export.h"
#include "pdf_text.h"
#include "rules/rules.h"
#include "temp_base_dir.h"
#include "temp_dir.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;

struct Line {
    const char* rif;
    const char* nombre;
    const char* tipo;
    const char* fac;
    const char* fecha;
    const char* cod;
    double monto, pct, ret, sust;
};

// March 2025: two beneficiaries with selected lines (one line of a code the catalogue lacks);
// GOMEZ ANA's only line is unticked, so she gets no voucher.
const Line MARCH[] = {
    {"V111111111", "PEREZ MARIA", "PNR", "F-1001", "02/03/2025", "002", 1500.0, 3, 37.5, 7.5},
    {"J222222222", "SUMINISTROS C.A.", "PJD", "A-7007", "01/03/2025", "055", 52340.75, 2, 1046.82,
     0},
    {"V111111111", "PEREZ MARIA", "PNR", "F-1004", "03/03/2025", "999", 1234567.891, 3, 37037.04,
     0},
    {"V333333333", "GOMEZ ANA", "PNR", "F-3003", "01/03/2025", "002", 4321.0, 3, 129.63, 0},
};

class DocumentsTest : public BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        update_config({{"rif_agente", std::string("J301234567")},
                       {"nombre_agente", std::string("FUNDACION PRUEBA")}});
        set_ajustes_agente({{AJUSTE_DOMICILIO, "Av. Urdaneta, Torre Ñandú, piso 3, Caracas"},
                            {AJUSTE_TELEFONO, "0212-5551234"}});
        set_clock([] { return fixed_day(2025, 4, 7); });
        march_ = get_or_create_periodo(2025, 3);
        for (const auto& l : MARCH) add(march_, l);
        for (const auto& r : get_retenciones_periodo(march_.get_int("id")))
            if (r.get_text("numero_factura") == "F-3003") toggle_seleccion(r.get_int("id"), false);
        jan_ = get_or_create_periodo(2025, 1);
        add(jan_,
            {"V111111111", "PEREZ MARIA", "PNR", "F-0800", "15/01/2025", "002", 800.0, 3, 24.0, 0});
        dec_ = get_or_create_periodo(2024, 12);
        add(dec_, {"V111111111", "PEREZ MARIA", "PNR", "F-2412", "10/12/2024", "002", 999.0, 3,
                   29.97, 0});
    }

    static void add(const PeriodRecord& p, const Line& l) {
        const auto b = get_or_create_beneficiario(l.rif, l.nombre, l.tipo);
        insertar_retencion(p.get_int("id"), b.get_int("id"), l.fac, "C" + std::string(l.fac),
                           l.fecha, l.cod, l.monto, l.pct, l.ret, l.sust);
    }

    std::string out(const std::string& name) const { return (dir_.path() / name).string(); }

    PeriodRecord march_, jan_, dec_;
    TempDir dir_;
};

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The line of a page's text that starts (after blanks) with `first`.
std::string line_starting(const std::string& page, const std::string& first) {
    std::istringstream in(page);
    std::string line;
    while (std::getline(in, line)) {
        const auto p = line.find_first_not_of(' ');
        if (p != std::string::npos && line.compare(p, first.size(), first) == 0) return line;
    }
    return {};
}

TEST_F(DocumentsTest, VoucherPagesCarryEveryFigureOfTheSelectedLines) {
    const auto cs = emitir_comprobantes_periodo(march_);
    ASSERT_EQ(cs.size(), 2u);
    const std::string path = out(nombre_comprobantes_pdf("202503"));
    escribir_comprobantes_pdf(cs, path);
    const auto pages = pdf_pages(path);
    ASSERT_EQ(pages.size(), 2u);

    // Pages follow the beneficiaries by name, numbered in that order.
    std::map<std::string, const std::string*> page_of;
    for (std::size_t i = 0; i < cs.size(); ++i) page_of[cs[i].benef_rif] = &pages[i];
    std::map<std::string, std::pair<double, double>> totals;  // rif -> amount, withheld
    std::map<std::string, std::string> desc;
    for (const auto& c : get_resumen_por_concepto(march_.get_int("id")))
        desc[c.get_text("codigo_concepto")] = c.get_text("descripcion");

    for (const auto& r : get_retenciones_periodo(march_.get_int("id"))) {
        const std::string rif = r.get_text("rif");
        if (!r.get_bool("seleccionado")) {
            for (const auto& p : pages) {
                EXPECT_FALSE(has(p, r.get_text("numero_factura")));
                EXPECT_FALSE(has(p, r.get_text("nombre")));
            }
            continue;
        }
        ASSERT_TRUE(page_of.count(rif)) << rif;
        const std::string& page = *page_of[rif];
        SCOPED_TRACE(r.get_text("numero_factura"));
        // The line's row holds its date, invoice, control, code and figures in order.
        const std::string row = line_starting(page, r.get_text("fecha_operacion"));
        ASSERT_FALSE(row.empty());
        std::size_t at = 0;
        for (const std::string& v :
             {r.get_text("numero_factura"), r.get_text("numero_control"),
              r.get_text("codigo_concepto"), fmt(r.get_double("monto_operacion")),
              std::to_string(r.get_int("porcentaje_retencion")), fmt(r.get_double("sustraendo")),
              fmt(r.get_double("monto_retenido"))}) {
            const auto p = row.find(v, at);
            ASSERT_NE(p, std::string::npos) << v << " in: " << row;
            at = p + v.size();
        }
        // Each word of the code's description (it may wrap in its cell).
        std::istringstream words(desc[r.get_text("codigo_concepto")]);
        for (std::string w; words >> w;) EXPECT_TRUE(has(page, w)) << w;
        totals[rif].first += r.get_double("monto_operacion");
        totals[rif].second += r.get_double("monto_retenido");
        EXPECT_TRUE(has(page, r.get_text("nombre")));
        EXPECT_TRUE(has(page, r.get_text("tipo_persona")));
    }
    EXPECT_EQ(cs[0].numero, "2025-000001");
    EXPECT_EQ(cs[1].numero, "2025-000002");
    for (const auto& c : cs) {
        const std::string& page = *page_of[c.benef_rif];
        // Written as handed out: the agent's address and phone, the issue date, a box to sign and
        // stamp, in Spanish with its accents.
        for (const std::string& fixed :
             {std::string("COMPROBANTE DE RETENCIÓN DE ISLR"), std::string("FUNDACION PRUEBA"),
              std::string("J301234567"), "Comprobante Nro.: " + c.numero,
              std::string("Fecha de emisión: 07/04/2025"), std::string("Período: 202503"),
              std::string("Domicilio fiscal:"), std::string("Av. Urdaneta, Torre Ñandú"),
              std::string("Teléfono:"), std::string("0212-5551234"), std::string("Firma y sello"),
              std::string("Agente de retención"), std::string("Beneficiario")})
            EXPECT_TRUE(has(page, fixed)) << fixed << " in:\n" << page;
        EXPECT_FALSE(has(page, "Sustituye"));
        const std::string tot = line_starting(page, "TOTALES");
        EXPECT_TRUE(has(tot, fmt(totals[c.benef_rif].first))) << tot;
        EXPECT_TRUE(has(tot, fmt(totals[c.benef_rif].second))) << tot;
    }
    // One line or more, in Spanish.
    EXPECT_TRUE(has(line_starting(*page_of["J222222222"], "TOTALES"), "1 línea"));
    EXPECT_TRUE(has(line_starting(*page_of["V111111111"], "TOTALES"), "2 líneas"));
}

// Handing the vouchers out again gives their numbers and issue date again; a voucher whose lines
// changed gets the next number and names the one it replaces, on the page too.
TEST_F(DocumentsTest, AReprintKeepsTheNumberAChangedVoucherNamesTheOneItReplaces) {
    const auto first = emitir_comprobantes_periodo(march_);
    ASSERT_EQ(first.size(), 2u);
    set_clock([] { return fixed_day(2025, 5, 20); });
    const auto again = emitir_comprobantes_periodo(march_);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again[i].numero, first[i].numero);
        EXPECT_EQ(again[i].fecha_emision, "07/04/2025");
        EXPECT_TRUE(again[i].sustituye.empty());
    }
    // One beneficiary's voucher alone is the same voucher.
    const auto one = emitir_comprobantes_periodo(march_, std::string("J222222222"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].numero, first[1].numero);

    // PEREZ MARIA's F-1004 is unticked: her voucher changes, SUMINISTROS' does not.
    for (const auto& r : get_retenciones_periodo(march_.get_int("id")))
        if (r.get_text("numero_factura") == "F-1004") toggle_seleccion(r.get_int("id"), false);
    const auto changed = emitir_comprobantes_periodo(march_);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].numero, "2025-000003");
    EXPECT_EQ(changed[0].sustituye, first[0].numero);
    EXPECT_EQ(changed[0].fecha_emision, "20/05/2025");
    EXPECT_EQ(changed[1].numero, first[1].numero);
    EXPECT_TRUE(changed[1].sustituye.empty());

    const std::string path = out(nombre_comprobante_pdf(changed[0]));
    EXPECT_EQ(fs::path(path).filename(), "Comprobante_2025-000003_V111111111.pdf");
    escribir_comprobantes_pdf({changed[0]}, path);
    const auto pages = pdf_pages(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has(pages[0], "Comprobante Nro.: 2025-000003")) << pages[0];
    EXPECT_TRUE(has(pages[0], "Sustituye al comprobante 2025-000001")) << pages[0];
    EXPECT_TRUE(has(pages[0], "Fecha de emisión: 20/05/2025")) << pages[0];
    EXPECT_FALSE(has(pages[0], "F-1004"));

    // A beneficiary's name corrected changes what the voucher says: a new number too.
    get_connection()->exec(
        "UPDATE beneficiarios SET nombre = 'SUMINISTROS DEL SUR C.A.' "
        "WHERE rif = 'J222222222'");
    const auto renamed = emitir_comprobantes_periodo(march_, std::string("J222222222"));
    EXPECT_EQ(renamed[0].numero, "2025-000004");
    EXPECT_EQ(renamed[0].sustituye, first[1].numero);
}

// The headers of an exported table are written with their accents.
TEST(DocumentHeaders, WordsOfTheWindowTakeTheirAccents) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cod", "Cód."},
        {"Cod.", "Cód."},
        {"Periodo", "Período"},
        {"Lineas", "Líneas"},
        {"Numero de Linea", "Número de Línea"},
        {"PERIODO", "PERÍODO"},
        {"Total Monto", "Total Monto"},
        {"Codigos", "Codigos"},  // a word it does not know stays
        {"Anio 2025", "Año 2025"},
        {"", ""},
        {"Fecha de Emision:", "Fecha de Emisión:"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(con_acentos(in), want) << in;
}

TEST_F(DocumentsTest, OneFilePerBeneficiaryOrOneOfTheirsAlone) {
    for (const auto& c : emitir_comprobantes_periodo(march_)) {
        const std::string path = out(nombre_comprobante_pdf(c));
        escribir_comprobantes_pdf({c}, path);
        const auto pages = pdf_pages(path);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(has(pages[0], c.numero));
        EXPECT_TRUE(has(pages[0], c.benef_nombre));
    }
    const auto one = comprobantes_periodo(march_, std::string("J222222222"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].numero.empty());  // not issued yet
    EXPECT_EQ(nombre_comprobante_pdf(one[0]), "Comprobante_202503_J222222222.pdf");
    EXPECT_TRUE(comprobantes_periodo(march_, std::string("V333333333")).empty());
    EXPECT_TRUE(emitir_comprobantes_periodo(march_, std::string("V333333333")).empty());
}

TEST_F(DocumentsTest, ALongVoucherRunsOverPagesWithItsTitlesRepeated) {
    const PeriodRecord apr = get_or_create_periodo(2025, 4);
    const auto b = get_or_create_beneficiario("V555555555", "LARGO PEDRO");
    double sum = 0;
    for (int i = 0; i < 90; ++i) {
        const double monto = 1000.0 + i;
        sum += monto;
        insertar_retencion(apr.get_int("id"), b.get_int("id"), "L-" + std::to_string(5000 + i), "K",
                           "04/04/2025", "002", monto, 3, 30.0, 0);
    }
    const std::string path = out("largo.pdf");
    escribir_comprobantes_pdf(comprobantes_periodo(apr), path);
    const auto pages = pdf_pages(path);
    ASSERT_GE(pages.size(), 2u);
    std::string all;
    for (const auto& p : pages) {
        EXPECT_FALSE(line_starting(p, "Fecha").empty());
        all += p;
    }
    for (int i = 0; i < 90; ++i) EXPECT_TRUE(has(all, "L-" + std::to_string(5000 + i)));
    EXPECT_TRUE(has(line_starting(pages.back(), "TOTALES"), fmt(sum)));
}

TEST_F(DocumentsTest, TheYearsLastVoucherCarriesTheYearsTotals) {
    const auto dec = comprobantes_periodo(dec_);
    ASSERT_EQ(dec.size(), 1u);
    ASSERT_TRUE(dec[0].total_anio);
    const std::string path = out("dic.pdf");
    escribir_comprobantes_pdf(dec, path);
    const auto pages = pdf_pages(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has(pages[0], "Totales del año 2024: monto pagado Bs. 999.00, retenido Bs. 29.97"))
        << pages[0];
    EXPECT_FALSE(comprobantes_periodo(march_)[0].total_anio);
}

TEST_F(DocumentsTest, AnnualRelationGivesEachMonthAndTheYear) {
    const RelacionAnual rel = relacion_anual(2025);
    ASSERT_EQ(rel.beneficiarios.size(), 2u);  // GOMEZ ANA's only line is unticked
    const std::string path = out(nombre_relacion_pdf(rel, false));
    EXPECT_EQ(fs::path(path).filename(), "Relacion_Anual_2025.pdf");
    escribir_relacion_anual_pdf(rel, path);
    const auto pages = pdf_pages(path);
    ASSERT_EQ(pages.size(), 2u);
    const std::string& perez = pages[0];
    EXPECT_TRUE(has(perez, "RELACIÓN ANUAL DE RETENCIONES ISLR 2025"));
    EXPECT_TRUE(has(perez, "Domicilio fiscal:"));
    EXPECT_TRUE(has(perez, "PEREZ MARIA"));
    const std::string enero = line_starting(perez, "Enero");
    EXPECT_TRUE(has(enero, "800.00") && has(enero, "24.00")) << enero;
    const std::string marzo = line_starting(perez, "Marzo");
    EXPECT_TRUE(has(marzo, fmt(1500.0 + 1234567.891)) && has(marzo, fmt(37.5 + 37037.04))) << marzo;
    const std::string febrero = line_starting(perez, "Febrero");
    EXPECT_TRUE(has(febrero, "0.00")) << febrero;
    const std::string total = line_starting(perez, "TOTAL 2025");
    EXPECT_TRUE(has(total, fmt(800.0 + 1500.0 + 1234567.891)) &&
                has(total, fmt(24.0 + 37.5 + 37037.04)))
        << total;
    EXPECT_FALSE(has(perez, "999.00"));  // December 2024 is another year
    EXPECT_TRUE(has(line_starting(pages[1], "Marzo"), "52,340.75"));

    const auto id = find_beneficiario_by_rif("J222222222")->get_int("id");
    const RelacionAnual one = relacion_anual(2025, id);
    ASSERT_EQ(one.beneficiarios.size(), 1u);
    EXPECT_EQ(nombre_relacion_pdf(one, true), "Relacion_Anual_2025_J222222222.pdf");
    EXPECT_TRUE(relacion_anual(2023).beneficiarios.empty());
}

// A voucher's and the annual relation's totals are the exact sums of the amounts as shown, in
// cents: 0.10 + 0.20 + 2.67 (2.675 shown rounded) make 2.97, where doubles give 2.975000000000001.
TEST_F(DocumentsTest, TotalsAreExactSumsInCents) {
    const PeriodRecord june = get_or_create_periodo(2025, 6);
    for (double m : {0.1, 0.2, 2.675})
        add(june, {"V444444444", "ROJAS LUIS", "PNR", "F-6", "02/06/2025", "002", m, 3, m, m});
    const auto cs = comprobantes_periodo(june);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].total_monto, 2.97);
    EXPECT_EQ(cs[0].total_sustraendo, 2.97);
    EXPECT_EQ(cs[0].total_retenido, 2.97);
    const auto id = find_beneficiario_by_rif("V444444444")->get_int("id");
    const RelacionAnual rel = relacion_anual(2025, id);
    ASSERT_EQ(rel.beneficiarios.size(), 1u);
    EXPECT_EQ(rel.beneficiarios[0].monto[5], 2.97);
    EXPECT_EQ(rel.beneficiarios[0].retenido[5], 2.97);
    EXPECT_EQ(rel.beneficiarios[0].total_monto, 2.97);
    EXPECT_EQ(rel.beneficiarios[0].total_retenido, 2.97);
}

// Every writer, on a target it cannot write: the reason in Spanish, and no file left behind.
TEST_F(DocumentsTest, AFailedWriteLeavesNoFileAndSaysWhy) {
    const ExportTable table{"Hoja", {{"A", ExportKind::Text}}, {{"x"}}};
    const auto cs = comprobantes_periodo(march_);
    const RelacionAnual rel = relacion_anual(2025);
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> writers = {
        {"csv", [&](const std::string& p) { exportar_csv(table, p); }},
        {"xlsx", [&](const std::string& p) { exportar_xlsx({table}, p); }},
        {"comprobantes", [&](const std::string& p) { escribir_comprobantes_pdf(cs, p); }},
        {"relacion", [&](const std::string& p) { escribir_relacion_anual_pdf(rel, p); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        // A folder that does not exist.
        try {
            write(out("no_existe/archivo"));
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_TRUE(has(e.what(), "la carpeta no existe")) << e.what();
        }
        // A folder where the file should go: the complete temporary file is removed again.
        fs::create_directory(out("ocupado"));
        try {
            write(out("ocupado"));
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_TRUE(has(e.what(), "No se pudo escribir el archivo")) << e.what();
        }
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            EXPECT_EQ(e.path().filename(), "ocupado");
            ++entries;
        }
        EXPECT_EQ(entries, 1u);
        fs::remove(out("ocupado"));
    }
}

TEST_F(DocumentsTest, AWriteReplacesAnEarlierFileWhole) {
    const std::string path = out("t.csv");
    exportar_csv({"H", {{"A"}}, {{"una fila mucho mas larga que la siguiente"}}}, path);
    exportar_csv({"H", {{"A"}}, {{"corta"}}}, path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes,
              "\xEF\xBB\xBF"
              "A\r\ncorta\r\n");
}

}  // namespace
}  // namespace quorvi::testing
