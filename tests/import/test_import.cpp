#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "import/import.h"
#include "rules/rules.h"
#include "temp_base_dir.h"
#include "workbook_writer.h"

namespace quorvi {
namespace {

using testing::WorkbookWriter;
using testing::XlsxDate;

const std::vector<std::string> kPreviewKeys = {"fecha", "rif",  "nombre", "monto", "mfmt",
                                               "cod",   "pct",  "ret",    "rfmt",  "fac",
                                               "ctrl",  "tipo", "cat",    "_sel"};

struct Loaded {
    PreviewRecord rec;
    std::int64_t id;
};

// The records a reader hands out and, when asked for, the rows it reports skipped.
SkipSink collect(std::vector<SkippedRow>* skipped) {
    if (!skipped) return {};
    return [skipped](const SkippedRow& r) { skipped->push_back(r); };
}

std::vector<Loaded> load_medicos(const std::filesystem::path& p,
                                 std::vector<SkippedRow>* skipped = nullptr) {
    std::vector<Loaded> out;
    leer_medicos(
        p.string(),
        [&](const PreviewRecord& r, std::int64_t id) {
            out.push_back({r, id});
        },
        collect(skipped));
    return out;
}

std::vector<Loaded> load_empresas(const std::filesystem::path& p, std::int64_t first_id,
                                  std::vector<SkippedRow>* skipped = nullptr) {
    std::vector<Loaded> out;
    leer_empresas(
        p.string(), first_id,
        [&](const PreviewRecord& r, std::int64_t id) {
            out.push_back({r, id});
        },
        collect(skipped));
    return out;
}

// Replaces one text in one part of a workbook: libxlsxwriter writes 1234.0 as 1234, while
// spreadsheet programs may store it as 1234.0, a floating number.
void patch_part(const std::filesystem::path& p, const char* part, const std::string& from,
                const std::string& to) {
    int err = 0;
    zip_t* z = zip_open(p.string().c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, part, 0, &st), 0);
    std::string xml(st.size, '\0');
    zip_file_t* f = zip_fopen(z, part, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(zip_fread(f, xml.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    const auto at = xml.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size(), to);
    zip_source_t* src = zip_source_buffer(z, xml.data(), xml.size(), 0);
    ASSERT_GE(zip_file_add(z, part, src, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);  // writes the archive while xml is still alive
}

std::vector<std::string> keys_of(const Record& r) {
    std::vector<std::string> k;
    for (std::size_t i = 0; i < r.size(); ++i) k.push_back(r.key_at(i));
    return k;
}

// The fields a reader fills from the row; the fixed ones are checked separately.
struct Expected {
    std::int64_t id;
    std::string fecha, rif, nombre;
    double monto;
    double ret;
    std::string fac, ctrl;
};

void expect_rows(const std::vector<Loaded>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("registro " + std::to_string(i) + " (" + want[i].nombre + ")");
        const PreviewRecord& r = got[i].rec;
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(r.get_text("fecha"), want[i].fecha);
        EXPECT_EQ(r.get_text("rif"), want[i].rif);
        EXPECT_EQ(r.get_text("nombre"), want[i].nombre);
        EXPECT_DOUBLE_EQ(r.get_double("monto"), want[i].monto);
        EXPECT_DOUBLE_EQ(r.get_double("ret"), want[i].ret);
        EXPECT_EQ(r.get_text("mfmt"), fmt(want[i].monto));
        EXPECT_EQ(r.get_text("rfmt"), fmt(want[i].ret));
        EXPECT_EQ(r.get_text("fac"), want[i].fac);
        EXPECT_EQ(r.get_text("ctrl"), want[i].ctrl);
    }
}

// Every record carries exactly the preview keys in order, with the reader's fixed values; the
// rate is a number, so the import reads it without going through text.
void expect_fixed(const std::vector<Loaded>& got, const std::string& cod, std::int64_t pct,
                  const std::string& tipo, const std::string& cat) {
    for (const Loaded& l : got) {
        EXPECT_EQ(keys_of(l.rec), kPreviewKeys);
        EXPECT_TRUE(std::holds_alternative<double>(l.rec.at("monto")));
        EXPECT_TRUE(std::holds_alternative<double>(l.rec.at("ret")));
        EXPECT_EQ(l.rec.at("_sel"), Value(std::int64_t{1}));
        EXPECT_EQ(l.rec.get_text("cod"), cod);
        EXPECT_EQ(l.rec.at("pct"), Value(pct));
        EXPECT_EQ(l.rec.get_text("pct"), std::to_string(pct));  // the "%" column's text
        EXPECT_EQ(l.rec.get_text("tipo"), tipo);
        EXPECT_EQ(l.rec.get_text("cat"), cat);
    }
}

class ReaderTest : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
    }
    std::filesystem::path file(const std::string& name) const { return base() / name; }
};

// --- Doctors' reader ----------------------------------------------------------------------------

TEST_F(ReaderTest, DoctorsLayout) {
    const auto path = file("medicos.xlsx");
    {
        WorkbookWriter wb(path);
        // Sheets whose names do not start with day-month-year are never read.
        wb.add_sheet("Resumen")
            .text(12, 1, "NO LEIDO")
            .text(12, 2, "V111111111")
            .number(12, 5, 5000);
        wb.add_sheet("2025-03-05").text(12, 1, "NO LEIDO").number(12, 5, 5000);
        auto s = wb.add_sheet("5-3-2025");
        s.text(11, 1, "ANTES DE LA FILA 12").number(11, 5, 5000);
        s.text(12, 1, "Beneficiario").text(12, 2, "RIF").text(12, 5, "Monto");
        s.text(13, 1, " ana n\u00fa\u00f1ez\u00a0")
            .text(13, 2, "V-12.345.678-9")
            .number(13, 5, 10000);
        s.text(14, 1, "Total").number(14, 5, 9999);
        s.text(15, 1, "  TOTALES  ").text(15, 2, "").number(15, 5, 9999);
        s.text(16, 1, "   ").text(16, 2, "V1").number(16, 5, 100);
        s.text(17, 1, "luis").text(17, 2, "V 123456789").text(17, 5, "1500");
        s.text(18, 1, "marta").text(18, 2, "V2").text(18, 5, "1.500,00");
        s.text(19, 1, "jose").formula(19, 5, "=1000+3000", 4000);
        s.text(20, 1, "pedro").text(20, 2, "V3");
        s.text(21, 1, "total general").number(21, 5, 50);
        s.text(22, 1, "negativo").number(22, 5, -5);
        s.text(23, 1, "cero").number(23, 5, 0);
        s.text(24, 1, "infinito").text(24, 5, "-Infinity");
        s.text(25, 1, "nan").text(25, 5, " NaN ");
        s.text(26, 1, "fecha").date(26, 5, {2025, 3, 15});
        s.text(27, 1, "logico").boolean(27, 5, true);
        s.date(28, 1, {2025, 3, 15, 9, 30, 0}).number(28, 2, 123456789).number(28, 5, 200);
        s.boolean(29, 1, true).boolean(29, 2, true).number(29, 5, 300);
        s.boolean(30, 1, false).number(30, 5, 300);
        s.text(31, 1, "beneficiario").number(31, 5, 300);
        s.text(32, 1, "medio").text(32, 5, " +0.5e0 ");
        s.blank(33, 1).number(33, 5, 300);
        wb.add_sheet("6-3-2025").text(11, 1, "SOLO ENCABEZADOS").number(11, 5, 100);
        wb.add_sheet(" 10-12-2024 (2)").text(12, 1, "rosa").text(12, 2, "j-1").number(12, 5, 10001);
    }

    const auto got = load_medicos(path);
    const std::string f = "05/03/2025";
    expect_rows(got, {
                         {0, f, "V123456789", "ANA N\u00da\u00d1EZ", 10000, 192.50, "00325C051",
                          "00325C051"},
                         {1, f, "V 123456789", "LUIS", 1500, 0, "00325C052", "00325C052"},
                         {2, f, "", "JOSE", 4000, 12.50, "00325C053", "00325C053"},
                         {3, f, "", "TOTAL GENERAL", 50, 0, "00325C054", "00325C054"},
                         {4, f, "123456789", "15/03/2025", 200, 0, "00325C055", "00325C055"},
                         {5, f, "TRUE", "TRUE", 300, 0, "00325C056", "00325C056"},
                         {6, f, "", "MEDIO", 0.5, 0, "00325C057", "00325C057"},
                         {7, "10/12/2024", "J1", "ROSA", 10001, 192.53, "01224C108", "01224C108"},
                     });
    expect_fixed(got, "002", 3, "PNR", "MEDICO");
}

TEST_F(ReaderTest, DoctorsSheetNamesAndRunningNumber) {
    struct Case {
        std::string sheet;
        std::optional<std::string> fecha;  // nothing: the sheet is not read
    };
    const std::vector<Case> cases = {
        {"5-3-2025", "05/03/2025"},      {"05-03-2025 pagos", "05/03/2025"},
        {" 5-3-2025 (2)", "05/03/2025"}, {"2025-03-05", std::nullopt},
        {"123-4-2025", std::nullopt},    {"5-3-25", std::nullopt},
        {"x5-3-2025", std::nullopt},     {"5_3_2025", std::nullopt},
        {"31-13-2026", "31/13/2026"},    {"7-11-1999x", "07/11/1999"},
    };
    const auto path = file("hojas.xlsx");
    {
        WorkbookWriter wb(path);
        for (const Case& c : cases) {
            auto s = wb.add_sheet(c.sheet);
            s.text(12, 1, "A").number(12, 5, 100).text(13, 1, "B").number(13, 5, 100);
        }
    }
    std::vector<Expected> want;
    std::int64_t n = 0;
    for (const Case& c : cases) {
        if (!c.fecha) continue;
        const std::string& f = *c.fecha;
        for (const char* name : {"A", "B"}) {
            ++n;
            std::string fac =
                "0" + f.substr(3, 2) + f.substr(8, 2) + "C" + f.substr(0, 2) + std::to_string(n);
            want.push_back({n - 1, f, "", name, 100, 0, fac, fac});
        }
    }
    const auto first = load_medicos(path);
    expect_rows(first, want);
    // A second load numbers its rows from 1 again.
    expect_rows(load_medicos(path), want);
}

TEST_F(ReaderTest, DoctorsWithoutDatedSheetsGiveNothing) {
    const auto path = file("sin_fechas.xlsx");
    {
        WorkbookWriter wb(path);
        wb.add_sheet("Hoja1").text(12, 1, "ANA").number(12, 5, 100);
    }
    EXPECT_TRUE(load_medicos(path).empty());
}

TEST_F(ReaderTest, TaxUnitReadFromConfiguration) {
    const auto med = file("m.xlsx");
    const auto emp = file("e.xlsx");
    {
        WorkbookWriter wb(med);
        wb.add_sheet("1-1-2025").text(12, 1, "ANA").number(12, 5, 1500);
    }
    {
        WorkbookWriter wb(emp);
        wb.add_sheet("Hoja1").text(10, 2, "ACME").text(10, 3, "J1").number(10, 8, 10000);
    }
    EXPECT_DOUBLE_EQ(load_medicos(med).at(0).rec.get_double("ret"), 0.0);  // 43: below the minimum
    update_config({{"valor_ut", 12.0}});
    EXPECT_DOUBLE_EQ(load_medicos(med).at(0).rec.get_double("ret"), 15.0);
    // Without sustraendo the tax unit plays no part.
    EXPECT_DOUBLE_EQ(load_empresas(emp, 0).at(0).rec.get_double("ret"), 200.0);
}

TEST_F(ReaderTest, UnreadableFileFailsBeforeAnyRecord) {
    const auto path = file("no_es.xlsx");
    std::ofstream(path) << "esto no es un libro";
    int calls = 0;
    auto sink = [&](const PreviewRecord&, std::int64_t) { ++calls; };
    EXPECT_THROW(leer_medicos(path.string(), sink), std::exception);
    EXPECT_THROW(leer_empresas(path.string(), 0, sink), std::exception);
    EXPECT_THROW(leer_medicos(file("no_existe.xlsx").string(), sink), std::exception);
    EXPECT_EQ(calls, 0);
}

// --- Companies' reader --------------------------------------------------------------------------

TEST_F(ReaderTest, CompaniesLayout) {
    const auto path = file("empresas.xlsx");
    {
        WorkbookWriter wb(path);
        auto s = wb.add_sheet("Facturas");
        s.text(9, 2, "NO LEIDA").text(9, 3, "J111111111").number(9, 8, 100);
        // name, RIF, invoice, control, date, (G not read), base
        s.text(10, 2, "  acme, c.a. ")
            .text(10, 3, "J-12.345.678-9")
            .number(10, 4, 1234.0)
            .text(10, 5, "000123")
            .date(10, 6, {2025, 3, 15})
            .text(10, 7, "X")
            .number(10, 8, 10000);
        s.text(11, 2, "beta")
            .text(11, 3, " j 12345678 9 ")
            .number(11, 4, 12.7)
            .blank(11, 5)
            .text(11, 6, "2025-03-15")
            .text(11, 8, "1250");
        s.text(12, 2, "gamma").number(12, 8, 500);
        s.text(13, 3, "J1").number(13, 8, 500);
        s.text(14, 2, "delta").text(14, 3, "J2");
        s.text(15, 2, "   ").text(15, 3, "J3").text(15, 4, "A-1").number(15, 8, 300);
        s.text(16, 2, "epsilon").text(16, 3, "J4").text(16, 8, "1,250.00");
        s.text(17, 2, "zeta")
            .text(17, 3, "J5")
            .number(17, 4, 77)
            .text(17, 5, " 12 ")
            .blank(17, 6)
            .number(17, 8, 100);
        s.text(18, 2, "eta")
            .text(18, 3, "J6")
            .date(18, 4, {2025, 3, 15})
            .boolean(18, 5, true)
            .date(18, 6, {0, 0, 0, 10, 30, 5})
            .number(18, 8, 100);
        s.text(19, 2, "theta")
            .text(19, 3, "J7")
            .boolean(19, 4, false)
            .boolean(19, 6, true)
            .number(19, 8, 100);
        s.text(20, 2, "iota")
            .text(20, 3, "J8")
            .date(20, 6, {2025, 3, 15, 14, 5, 0})
            .number(20, 8, 100);
        s.text(21, 2, "kappa")
            .text(21, 3, "J9")
            .number(21, 5, -12.7)
            .number(21, 6, 45000)
            .number(21, 8, 100);
        s.text(22, 2, "lambda").number(22, 3, 123456789).number(22, 8, 1234.56);
        s.text(23, 2, "mu").text(23, 3, "J10").number(23, 8, 0);
        s.text(24, 2, "nu").text(24, 3, "J11").date(24, 8, {2025, 3, 15});
        s.text(25, 2, "xi").text(25, 3, "J12").number(25, 8, -3);
        s.text(26, 2, "TOTAL").number(26, 8, 99999);
        s.text(27, 2, "pi").text(27, 3, "J13").text(27, 8, "inf");
        auto h2 = wb.add_sheet("Hoja2");
        h2.text(9, 2, "NO LEIDA").text(9, 3, "J1").number(9, 8, 100);
        h2.text(10, 2, "omicron").text(10, 3, "v-1").number(10, 8, 50);
    }
    patch_part(path, "xl/worksheets/sheet1.xml", "<c r=\"D10\"><v>1234</v>",
               "<c r=\"D10\"><v>1234.0</v>");

    const auto got = load_empresas(path, 7);
    expect_rows(got,
                {
                    {7, "15/03/2025", "J123456789", "ACME, C.A.", 10000, 200, "1234", "000123"},
                    {8, "2025-03-15", "J123456789", "BETA", 1250, 25, "12", ""},
                    {9, "", "J3", "", 300, 6, "A-1", ""},
                    {10, "", "J5", "ZETA", 100, 2, "77", " 12 "},
                    {11, "10:30:05", "J6", "ETA", 100, 2, "15/03/2025", "TRUE"},
                    {12, "TRUE", "J7", "THETA", 100, 2, "", ""},
                    {13, "15/03/2025", "J8", "IOTA", 100, 2, "", ""},
                    {14, "45000", "J9", "KAPPA", 100, 2, "", "-12"},
                    {15, "", "123456789", "LAMBDA", 1234.56, 24.69, "", ""},
                    {16, "", "V1", "OMICRON", 50, 1, "", ""},
                });
    expect_fixed(got, "055", 2, "PJD", "EMPRESA");
}

// Numbers too large for an exponent-free shortest text, in the columns read as text: a whole
// number stored with more digits than 64 bits hold gives those digits; a floating one its
// shortest digits written out in full. Never "9.876543210987654e+19".
TEST_F(ReaderTest, HugeNumbersInTextColumnsGiveTheirDigits) {
    constexpr double kHuge = 98765432109876543210.0;  // written as 9.876543210987654E+19
    const std::string stored = "<v>9.876543210987654E+19</v>";
    const std::string digits = "98765432109876543210";
    const std::string shortest = "98765432109876540000";
    auto as_whole = [&](const std::filesystem::path& p, const std::string& ref,
                        const std::string& text) {
        patch_part(p, "xl/worksheets/sheet1.xml", "<c r=\"" + ref + "\">" + stored,
                   "<c r=\"" + ref + "\"><v>" + text + "</v>");
    };

    const auto med = file("m.xlsx");
    {
        WorkbookWriter wb(med);
        wb.add_sheet("5-3-2025")
            .number(12, 1, kHuge)
            .number(12, 2, kHuge)
            .number(12, 5, 100)
            .number(13, 1, 1e16)
            .number(13, 2, kHuge)
            .number(13, 5, 100);
    }
    as_whole(med, "B12", digits);
    const auto m = load_medicos(med);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].rec.get_text("nombre"), shortest);
    EXPECT_EQ(m[0].rec.get_text("rif"), digits);
    EXPECT_EQ(m[1].rec.get_text("nombre"), "10000000000000000");
    EXPECT_EQ(m[1].rec.get_text("rif"), shortest);

    const auto emp = file("e.xlsx");
    {
        WorkbookWriter wb(emp);
        auto s = wb.add_sheet("Facturas");
        for (int row : {10, 11})
            s.number(row, 2, kHuge)
                .number(row, 3, kHuge)
                .number(row, 4, kHuge)
                .number(row, 5, kHuge)
                .number(row, 6, kHuge)
                .number(row, 8, 100);
    }
    for (const char* ref : {"B10", "C10", "D10", "E10", "F10"}) as_whole(emp, ref, digits);
    as_whole(emp, "E11", "-000" + digits);
    const auto e = load_empresas(emp, 0);
    ASSERT_EQ(e.size(), 2u);
    for (const char* key : {"nombre", "rif", "fac", "ctrl", "fecha"})
        EXPECT_EQ(e[0].rec.get_text(key), digits) << key;
    for (const char* key : {"nombre", "rif", "fac", "fecha"})
        EXPECT_EQ(e[1].rec.get_text(key), shortest) << key;
    EXPECT_EQ(e[1].rec.get_text("ctrl"), "-" + digits);
}

// --- Skipped rows ----------------------------------------------------------------------------

std::vector<std::string> describe(const std::vector<SkippedRow>& rows) {
    std::vector<std::string> out;
    for (const SkippedRow& r : rows)
        out.push_back(r.hoja + "!" + std::to_string(r.fila) + " [" + r.nombre + "] " + r.motivo);
    return out;
}

// Every row skipped for a reason, and only those: blank rows, rows before the data, sheets the
// reader does not read and heading or totals rows pass without a word. The preview is the same
// with and without a listener.
TEST_F(ReaderTest, DoctorsReportEverySkippedRowWithItsReason) {
    const auto path = file("omitidas_m.xlsx");
    {
        WorkbookWriter wb(path);
        wb.add_sheet("Resumen").text(12, 1, "no leida").text(12, 5, "abc");
        auto s = wb.add_sheet("5-3-2025");
        s.text(11, 1, "encabezado").text(11, 5, "Monto");
        s.text(12, 1, "ana").number(12, 5, 100);
        s.text(13, 1, " marta ").text(13, 5, "1.500,00");
        s.text(14, 1, "luis").text(14, 5, " 1,250.00 ");
        s.text(15, 1, "cero").number(15, 5, 0);
        s.text(16, 1, "negativo").number(16, 5, -5);
        s.text(17, 1, "texto cero").text(17, 5, " -0.0 ");
        s.text(18, 1, "infinito").text(18, 5, "inf");
        s.text(19, 1, "nan").text(19, 5, " NaN ");
        s.text(20, 1, "enorme").text(20, 5, "1e999");
        s.text(21, 1, "logico").boolean(21, 5, true);
        s.text(22, 1, "falso").boolean(22, 5, false);
        s.text(23, 1, "fecha").date(23, 5, {2025, 3, 15});
        s.text(24, 1, "sin monto").text(24, 2, "V123456789");
        s.text(25, 1, "espacios").text(25, 5, "   ");
        s.number(26, 5, 300);
        s.text(27, 1, "   ").text(27, 2, "V1");
        s.text(28, 1, "Total");
        s.text(29, 1, " totales ").number(29, 5, 999);
        s.blank(30, 1).blank(30, 5);
        s.number(31, 1, 0).number(31, 5, 0);
        s.text(32, 1, "   ");
        s.boolean(33, 1, false).text(33, 5, "abc");
        s.text(34, 1, "beneficiario").text(34, 5, "Monto");
        s.text(35, 1, "pedro").number(35, 5, 200);
        wb.add_sheet("6-3-2025")
            .text(5, 1, "arriba")
            .text(5, 5, "x")
            .text(12, 1, "rosa")
            .text(12, 5, "abc");
    }
    std::vector<SkippedRow> skipped;
    const std::vector<Loaded> got = load_medicos(path, &skipped);
    EXPECT_EQ(describe(skipped), (std::vector<std::string>{
                                     "5-3-2025!13 [marta] Monto no numerico: 1.500,00",
                                     "5-3-2025!14 [luis] Monto no numerico: 1,250.00",
                                     "5-3-2025!15 [cero] Monto cero o negativo",
                                     "5-3-2025!16 [negativo] Monto cero o negativo",
                                     "5-3-2025!17 [texto cero] Monto cero o negativo",
                                     "5-3-2025!18 [infinito] Monto infinito o invalido",
                                     "5-3-2025!19 [nan] Monto infinito o invalido",
                                     "5-3-2025!20 [enorme] Monto infinito o invalido",
                                     "5-3-2025!21 [logico] Monto logico",
                                     "5-3-2025!22 [falso] Monto logico",
                                     "5-3-2025!23 [fecha] Monto con fecha",
                                     "5-3-2025!24 [sin monto] Sin monto",
                                     "5-3-2025!25 [espacios] Sin monto",
                                     "5-3-2025!26 [] Sin nombre",
                                     "5-3-2025!27 [] Sin nombre",
                                     "5-3-2025!33 [] Sin nombre",
                                     "6-3-2025!12 [rosa] Monto no numerico: abc",
                                 }));
    for (const SkippedRow& r : skipped) EXPECT_EQ(r.id_vista, -1);  // left out, not loaded
    const std::string f = "05/03/2025";
    expect_rows(got, {{0, f, "", "ANA", 100, 0, "00325C051", "00325C051"},
                      {1, f, "", "PEDRO", 200, 0, "00325C052", "00325C052"}});
    expect_rows(load_medicos(path), {{0, f, "", "ANA", 100, 0, "00325C051", "00325C051"},
                                     {1, f, "", "PEDRO", 200, 0, "00325C052", "00325C052"}});
}

TEST_F(ReaderTest, CompaniesReportEverySkippedRowWithItsReason) {
    const auto path = file("omitidas_e.xlsx");
    {
        WorkbookWriter wb(path);
        auto s = wb.add_sheet("Facturas");
        s.text(9, 2, "encabezado").text(9, 8, "Base");
        s.text(10, 2, "acme").text(10, 3, "J1").number(10, 8, 100);
        s.text(11, 2, "  beta  ").number(11, 8, 100);
        s.text(12, 3, "J1").number(12, 8, 100);
        s.text(13, 2, "gamma").text(13, 3, "J2");
        s.text(14, 2, "delta").text(14, 3, "J3").text(14, 8, "1.500,00");
        s.text(15, 2, "epsilon").text(15, 3, "J4").number(15, 8, 0);
        s.text(16, 2, "zeta").text(16, 3, "J5").number(16, 8, -3);
        s.text(17, 2, "eta").text(17, 3, "J6").text(17, 8, "-Infinity");
        s.text(18, 2, "theta").text(18, 3, "J7").boolean(18, 8, true);
        s.text(19, 2, "iota").text(19, 3, "J8").date(19, 8, {2025, 3, 15});
        s.text(20, 2, "TOTAL").number(20, 8, 9999);
        s.text(21, 4, "F-1");
        s.blank(22, 2).blank(22, 8);
        s.text(23, 2, "   ").text(23, 3, "J9").number(23, 8, 50);
        s.text(24, 1, "solo columnas que no se leen").text(24, 7, "x").text(24, 9, "y");
        wb.add_sheet("Hoja2")
            .text(9, 2, "arriba")
            .text(10, 2, "kappa")
            .text(10, 3, "J10")
            .text(10, 8, "1,250.00");
    }
    std::vector<SkippedRow> skipped;
    const std::vector<Loaded> got = load_empresas(path, 3, &skipped);
    EXPECT_EQ(describe(skipped), (std::vector<std::string>{
                                     "Facturas!11 [beta] Sin RIF",
                                     "Facturas!12 [] Sin nombre",
                                     "Facturas!13 [gamma] Sin monto",
                                     "Facturas!14 [delta] Monto no numerico: 1.500,00",
                                     "Facturas!15 [epsilon] Monto cero o negativo",
                                     "Facturas!16 [zeta] Monto cero o negativo",
                                     "Facturas!17 [eta] Monto infinito o invalido",
                                     "Facturas!18 [theta] Monto logico",
                                     "Facturas!19 [iota] Monto con fecha",
                                     "Facturas!21 [] Sin nombre",
                                     "Hoja2!10 [kappa] Monto no numerico: 1,250.00",
                                 }));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 3);
    EXPECT_EQ(got[0].rec.get_text("nombre"), "ACME");
    EXPECT_EQ(got[1].id, 4);
    EXPECT_EQ(got[1].rec.get_text("nombre"), "");
    EXPECT_EQ(load_empresas(path, 3).size(), 2u);
}

// An amount text with a point before exactly three digits may be meant in thousands ("4.250" for
// 4250): read as the grammar says, yet loaded unticked, tinted and told with its row id, so that
// nothing goes in 1000 times too small without the user seeing it. Number cells and other texts
// are taken as before.
TEST_F(ReaderTest, AmbiguousAmountTextsAreLoadedUntickedAndTold) {
    const auto med = file("ambiguo_m.xlsx");
    {
        WorkbookWriter wb(med);
        auto s = wb.add_sheet("5-3-2025");
        s.text(12, 1, "ana").text(12, 5, "4.250");
        s.text(13, 1, "luis").text(13, 5, " 12.500 ");
        s.text(14, 1, "marta").text(14, 5, "4.25");
        s.text(15, 1, "pedro").number(15, 5, 4.25);
        s.text(16, 1, "rosa").text(16, 5, "1234.567");
    }
    const auto emp = file("ambiguo_e.xlsx");
    {
        WorkbookWriter wb(emp);
        auto s = wb.add_sheet("Facturas");
        s.text(10, 2, "acme").text(10, 3, "J1").number(10, 8, 100);
        s.text(11, 2, "beta").text(11, 3, "J2").text(11, 8, "1.000");
    }

    std::vector<SkippedRow> skipped;
    const std::vector<Loaded> got = load_medicos(med, &skipped);
    EXPECT_EQ(describe(skipped), (std::vector<std::string>{
                                     "5-3-2025!12 [ana] Monto ambiguo: 4.250 se leyo como 4.25",
                                     "5-3-2025!13 [luis] Monto ambiguo: 12.500 se leyo como 12.50",
                                     "5-3-2025!16 [rosa] Monto ambiguo: 1234.567 se leyo como "
                                     "1,234.567",
                                 }));
    ASSERT_EQ(got.size(), 5u);
    const std::int64_t ticked[] = {0, 0, 1, 1, 0};
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].rec.at("_sel"), Value(ticked[i])) << i;
    EXPECT_EQ(skipped[0].id_vista, 0);
    EXPECT_EQ(skipped[1].id_vista, 1);
    EXPECT_EQ(skipped[2].id_vista, 4);
    EXPECT_DOUBLE_EQ(got[0].rec.get_double("monto"), 4.25);

    // The preview store: the same rows unticked and tinted, out of the ticked ids an import takes.
    PreviewStore store;
    leer_medicos(med.string(), store);
    EXPECT_EQ(store.ticked_ids(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(store.tint(0), PreviewStore::Tint::Doubtful);
    EXPECT_EQ(store.tint(2), PreviewStore::Tint::Default);

    // Companies' rows are told by the row ids the records are handed out with.
    skipped.clear();
    const std::vector<Loaded> e = load_empresas(emp, 7, &skipped);
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].id_vista, 8);
    EXPECT_EQ(skipped[0].motivo, "Monto ambiguo: 1.000 se leyo como 1.00");
    EXPECT_EQ(e[1].rec.at("_sel"), Value(std::int64_t{0}));
    PreviewStore companies;
    leer_empresas(emp.string(), companies);
    EXPECT_EQ(companies.ticked_ids(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(companies.tint(1), PreviewStore::Tint::Doubtful);
}

// --- Import into a period -----------------------------------------------------------------------

PreviewRecord line(const std::string& rif, const std::string& nombre, const std::string& fac,
                   double monto = 10000, const std::string& cat = "MEDICO",
                   Value pct = std::int64_t{3}) {
    const bool med = cat == "MEDICO";
    PreviewRecord r;
    r.set("fecha", std::string("01/03/2025"));
    r.set("rif", rif);
    r.set("nombre", nombre);
    r.set("monto", monto);
    r.set("mfmt", fmt(monto));
    r.set("cod", std::string(med ? "002" : "055"));
    r.set("pct", pct);
    r.set("ret", 0.0);
    r.set("rfmt", std::string("0.00"));
    r.set("fac", fac);
    r.set("ctrl", fac);
    r.set("tipo", std::string(med ? "PNR" : "PJD"));
    r.set("cat", cat);
    r.set("_sel", std::int64_t{1});
    return r;
}

// The user's answers when only some rows are left out.
ImportChoices omitting(std::vector<std::int64_t> rows) {
    ImportChoices c;
    c.omitir = std::move(rows);
    return c;
}

// Run with false, the import asks storage for each RIF; with true, the ticked list is long enough
// (padded with ids outside the preview, which are skipped) for it to read every beneficiary at
// once. Both must give the same result.
class ImportTest : public ReaderTest, public ::testing::WithParamInterface<bool> {
protected:
    std::int64_t import(const std::vector<PreviewRecord>& preview,
                        std::vector<std::int64_t> ticked) {
        if (GetParam())
            for (int i = 0; i < 40; ++i)
                ticked.push_back(static_cast<std::int64_t>(preview.size()) + i);
        return importar_preview(preview, ticked, pid_);
    }
    void SetUp() override {
        ReaderTest::SetUp();
        pid_ = get_or_create_periodo(2025, 3).get_int("id");
    }
    int backups() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(base()))
            if (e.path().filename().string().rfind(BACKUP_PREFIX, 0) == 0) ++n;
        return n;
    }
    std::int64_t benef_id(const std::string& rif) const {
        for (const auto& b : get_all_beneficiarios(false))
            if (b.get_text("rif") == rif) return b.get_int("id");
        return -1;
    }
    std::vector<std::string> stored_facs() const {
        std::vector<std::string> f;
        for (const auto& r : get_retenciones_periodo(pid_))
            f.push_back(r.get_text("numero_factura"));
        return f;
    }
    std::int64_t pid_ = 0;
};

TEST_P(ImportTest, EveryTickedLineLeftOutStillBacksUp) {
    get_or_create_beneficiario("V111111111", "ANA PEREZ");
    const std::vector<PreviewRecord> preview = {
        line("", "NADIE CON ESTE NOMBRE", "F1"),
        line("X1", "", "F2"),              // invalid RIF, empty name: never matched by name
        line("V 123456789", "   ", "F3"),  // inner blank makes the RIF invalid; name only spaces
    };
    EXPECT_EQ(backups(), 0);
    EXPECT_EQ(import(preview, {0, 1, 2, 3, -1}), 0);
    EXPECT_EQ(backups(), 1);
    EXPECT_TRUE(get_retenciones_periodo(pid_).empty());
    EXPECT_EQ(get_all_beneficiarios(false).size(), 1u);
}

// A line without a usable RIF is filed by name on its own only under a beneficiary of the same
// name, compared as stored names are (trimmed, upper-case, composed), before any other whose name
// contains it. A beneficiary whose name merely contains the line's is as likely another person:
// the line is left out.
TEST_P(ImportTest, NameFallbackOnlyForTheSameName) {
    get_or_create_beneficiario("V111111111", "MARIANA GOMEZ");
    get_or_create_beneficiario("V222222222", "JOSEFINA GOMEZ");
    get_or_create_beneficiario("V333333333", "ANA");
    get_or_create_beneficiario("V444444444", "JOS\u00c9 LUIS");
    const std::vector<PreviewRecord> preview = {
        line("", "ANA", "F1"),                 // MARIANA GOMEZ comes first but is another name
        line("V12", " mariana gomez ", "F2"),  // invalid RIF: the same name
        line("", "GOMEZ", "F3"),               // only part of two names: left out
        line("", "NADIE", "F4"),               // no match: left out
        line("", "jose\u0301 luis", "F5"),     // a combining accent, stored composed
        line("", "ANA", "F6"),                 // same name again
    };
    EXPECT_EQ(import(preview, {0, 1, 2, 3, 4, 5}), 4);
    std::vector<std::string> got;
    for (const auto& r : get_retenciones_periodo(pid_))
        got.push_back(r.get_text("numero_factura") + " " + r.get_text("rif"));
    EXPECT_EQ(got, (std::vector<std::string>{"F1 V333333333", "F2 V111111111", "F5 V444444444",
                                             "F6 V333333333"}));
    EXPECT_EQ(get_all_beneficiarios(false).size(), 4u);
}

TEST_P(ImportTest, NameSearchSeesBeneficiaryCreatedEarlierInTheSameImport) {
    const std::vector<PreviewRecord> preview = {
        line("", "ANA MARIA", "F1"),            // nobody yet: left out
        line("V333333333", "ana maria", "F2"),  // creates ANA MARIA
        line("", "Ana Maria", "F3"),            // now found
        line("", "ANA", "F4"),                  // only part of the name: left out
    };
    EXPECT_EQ(import(preview, {0, 1, 2, 3}), 2);
    EXPECT_EQ(stored_facs(), (std::vector<std::string>{"F2", "F3"}));
    for (const auto& r : get_retenciones_periodo(pid_)) EXPECT_EQ(r.get_text("rif"), "V333333333");
}

TEST_P(ImportTest, ExistingRifKeepsStoredBeneficiary) {
    const auto id =
        get_or_create_beneficiario("V123456789", "ORIGINAL", "PNR", "MEDICO").get_int("id");
    const std::vector<PreviewRecord> preview = {
        line("V123456789", "OTRO NOMBRE", "F1", 10000, "EMPRESA", std::int64_t{2}),
        line(" v-12.345.678-9 ", "TERCER NOMBRE", "F2"),  // the same RIF, written otherwise
    };
    EXPECT_EQ(import(preview, {0, 1}), 2);
    const auto bs = get_all_beneficiarios(false);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0].get_text("nombre"), "ORIGINAL");
    EXPECT_EQ(bs[0].get_text("tipo_persona"), "PNR");
    EXPECT_EQ(bs[0].get_text("categoria"), "MEDICO");
    const auto rows = get_retenciones_periodo(pid_);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) EXPECT_EQ(r.get_int("beneficiario_id"), id);
    EXPECT_EQ(rows[0].get_text("origen"), "IMPORTADO_EMPRESAS");
    EXPECT_EQ(rows[1].get_text("origen"), "IMPORTADO_MEDICOS");
}

TEST_P(ImportTest, NewBeneficiariesTakeTheirReadersTypeAndCategory) {
    const auto med = file("m.xlsx");
    const auto emp = file("e.xlsx");
    {
        WorkbookWriter wb(med);
        wb.add_sheet("5-3-2025")
            .text(12, 1, " ana n\u00fa\u00f1ez")
            .text(12, 2, "v-12.345.678-9")
            .number(12, 5, 10000);
    }
    {
        WorkbookWriter wb(emp);
        wb.add_sheet("Hoja1")
            .text(10, 2, "acme")
            .text(10, 3, "J 12345678 9")
            .text(10, 4, "000123")
            .text(10, 5, "C-9")
            .date(10, 6, {2025, 2, 28})
            .number(10, 8, 1234.56);
    }
    std::vector<PreviewRecord> preview;
    auto add = [&](const PreviewRecord& r, std::int64_t id) {
        ASSERT_EQ(id, static_cast<std::int64_t>(preview.size()));
        preview.push_back(r);
    };
    leer_medicos(med.string(), add);
    leer_empresas(emp.string(), static_cast<std::int64_t>(preview.size()), add);
    ASSERT_EQ(preview.size(), 2u);

    EXPECT_EQ(import(preview, {0, 1}), 2);

    const auto bs = get_all_beneficiarios(false);  // ordered by name
    ASSERT_EQ(bs.size(), 2u);
    EXPECT_EQ(bs[0].get_text("rif"), "J123456789");
    EXPECT_EQ(bs[0].get_text("nombre"), "ACME");
    EXPECT_EQ(bs[0].get_text("tipo_persona"), "PJD");
    EXPECT_EQ(bs[0].get_text("categoria"), "EMPRESA");
    EXPECT_EQ(bs[1].get_text("rif"), "V123456789");
    EXPECT_EQ(bs[1].get_text("nombre"), "ANA N\u00da\u00d1EZ");
    EXPECT_EQ(bs[1].get_text("tipo_persona"), "PNR");
    EXPECT_EQ(bs[1].get_text("categoria"), "MEDICO");

    struct Want {
        std::string rif, fac, ctrl, fecha, cod;
        double monto, pct, ret, sust;
        std::string origen;
    };
    const std::vector<Want> want = {
        {"V123456789", "00325C051", "00325C051", "05/03/2025", "002", 10000, 3, 192.50, 107.50,
         "IMPORTADO_MEDICOS"},
        {"J123456789", "000123", "C-9", "28/02/2025", "055", 1234.56, 2, 24.69, 0,
         "IMPORTADO_EMPRESAS"},
    };
    const auto rows = get_retenciones_periodo(pid_);
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].get_int("periodo_id"), pid_);
        EXPECT_EQ(rows[i].get_int("beneficiario_id"), benef_id(want[i].rif));
        EXPECT_EQ(rows[i].get_text("numero_factura"), want[i].fac);
        EXPECT_EQ(rows[i].get_text("numero_control"), want[i].ctrl);
        EXPECT_EQ(rows[i].get_text("fecha_operacion"), want[i].fecha);
        EXPECT_EQ(rows[i].get_text("codigo_concepto"), want[i].cod);
        EXPECT_DOUBLE_EQ(rows[i].get_double("monto_operacion"), want[i].monto);
        EXPECT_DOUBLE_EQ(rows[i].get_double("porcentaje_retencion"), want[i].pct);
        EXPECT_DOUBLE_EQ(rows[i].get_double("monto_retenido"), want[i].ret);
        EXPECT_DOUBLE_EQ(rows[i].get_double("sustraendo"), want[i].sust);
        EXPECT_EQ(rows[i].get_text("origen"), want[i].origen);
        EXPECT_EQ(rows[i].get_int("seleccionado"), 1);
    }
}

TEST_P(ImportTest, PreviewOrderKeptAndUntickedLinesLeftOut) {
    std::vector<PreviewRecord> preview;
    for (int i = 0; i < 6; ++i)
        preview.push_back(line("V00000000" + std::to_string(i % 2), "B" + std::to_string(i % 2),
                               "F" + std::to_string(i)));
    EXPECT_EQ(import(preview, {0, 2, 3, 5}), 4);
    EXPECT_EQ(stored_facs(), (std::vector<std::string>{"F0", "F2", "F3", "F5"}));
    EXPECT_EQ(get_all_beneficiarios(false).size(), 2u);
}

TEST_P(ImportTest, TaxUnitReadAtImportTime) {
    const auto med = file("m.xlsx");
    {
        WorkbookWriter wb(med);
        wb.add_sheet("5-3-2025").text(12, 1, "ana").text(12, 2, "V123456789").number(12, 5, 10000);
    }
    std::vector<PreviewRecord> preview;
    leer_medicos(med.string(), [&](const PreviewRecord& r, std::int64_t) { preview.push_back(r); });
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_DOUBLE_EQ(preview[0].get_double("ret"), 192.50);  // tax unit 43 at load time

    update_config({{"valor_ut", 12.0}});
    EXPECT_EQ(import(preview, {0}), 1);
    const auto rows = get_retenciones_periodo(pid_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].get_double("monto_retenido"), 270.0);  // 300 - 30
    EXPECT_DOUBLE_EQ(rows[0].get_double("sustraendo"), 30.0);
}

TEST_P(ImportTest, UnreadableRateStoresNothing) {
    const std::vector<PreviewRecord> preview = {
        line("V123456789", "ANA", "F1"),
        line("V123456789", "ANA", "F2", 10000, "MEDICO", std::string("tres")),
    };
    EXPECT_THROW(import(preview, {0, 1}), std::runtime_error);
    EXPECT_TRUE(get_retenciones_periodo(pid_).empty());
    EXPECT_TRUE(get_all_beneficiarios(false).empty());
}

// Storage refuses the fourth new beneficiary: the import stores none of them and no line, after
// its backup; once storage accepts them, the same import stores everything.
TEST_P(ImportTest, FailureWhileStoringLeavesNoBeneficiaryNorLine) {
    get_or_create_beneficiario("V111111111", "ANA PEREZ");
    std::vector<PreviewRecord> preview = {line("V111111111", "ANA", "F0")};
    for (int i = 2; i <= 6; ++i) {
        const std::string rif = "V" + std::string(9, static_cast<char>('0' + i));
        preview.push_back(line(rif, "MEDICO " + std::to_string(i), "F" + std::to_string(i)));
        preview.push_back(line("", "MEDICO " + std::to_string(i), "G" + std::to_string(i)));
    }
    std::vector<std::int64_t> ticked;
    for (std::size_t i = 0; i < preview.size(); ++i) ticked.push_back(static_cast<std::int64_t>(i));
    get_connection()->exec(
        "CREATE TRIGGER fallo_al_cuarto BEFORE INSERT ON beneficiarios "
        "WHEN (SELECT count(*) FROM beneficiarios) >= 4 "
        "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");

    EXPECT_THROW(import(preview, ticked), std::runtime_error);
    EXPECT_EQ(backups(), 1);
    EXPECT_EQ(get_all_beneficiarios(false).size(), 1u);
    EXPECT_TRUE(get_retenciones_periodo(pid_).empty());

    get_connection()->exec("DROP TRIGGER fallo_al_cuarto");
    EXPECT_EQ(import(preview, ticked), static_cast<std::int64_t>(preview.size()));
    EXPECT_EQ(get_all_beneficiarios(false).size(), 6u);
    for (const auto& r : get_retenciones_periodo(pid_))
        EXPECT_EQ(r.get_text("rif"), r.get_text("numero_factura") == "F0"
                                         ? "V111111111"
                                         : "V" + std::string(9, r.get_text("numero_factura")[1]));
}

// The readers hand the rate as a whole number; a record built elsewhere may hold a fraction or a
// text. Each is stored as the rate it denotes and computes with it.
TEST_P(ImportTest, RateAsNumberOrText) {
    struct Case {
        Value pct;
        double stored, ret;
    };
    const std::vector<Case> cases = {
        {std::int64_t{2}, 2.0, 200.0},
        {2.5, 2.5, 250.0},
        {std::string(" 2 "), 2.0, 200.0},
    };
    std::vector<PreviewRecord> preview;
    std::vector<std::int64_t> ticked;
    for (const Case& c : cases) {
        ticked.push_back(static_cast<std::int64_t>(preview.size()));
        preview.push_back(line("J123456789", "ACME", "F" + std::to_string(ticked.size()), 10000,
                               "EMPRESA", c.pct));
    }
    ASSERT_EQ(import(preview, ticked), static_cast<std::int64_t>(cases.size()));
    const auto rows = get_retenciones_periodo(pid_);
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(rows[i].get_double("porcentaje_retencion"), cases[i].stored);
        EXPECT_DOUBLE_EQ(rows[i].get_double("monto_retenido"), cases[i].ret);
    }
}

INSTANTIATE_TEST_SUITE_P(Import, ImportTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "TodosDeUnaVez" : "UnoPorUno"; });

// --- Checks before an import --------------------------------------------------------------------

class ImportChecks : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        pid_ = get_or_create_periodo(2025, 3).get_int("id");
    }
    static PreviewRecord dated(PreviewRecord r, const std::string& fecha, const std::string& ctrl) {
        r.set("fecha", fecha);
        r.set("ctrl", ctrl);
        return r;
    }
    std::size_t backups() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(base()))
            if (e.path().filename().string().rfind(BACKUP_PREFIX, 0) == 0) ++n;
        return n;
    }
    std::int64_t pid_ = 0;
};

// The check tells, row by row, what the import then does: the rows it leaves out and the
// beneficiary it files each row under, beneficiaries the import creates on the way included. A row
// whose name is only part of a beneficiary's goes there only when the user accepted that
// beneficiary for it; otherwise it is left out, saying why.
TEST_F(ImportChecks, BeneficiariesAsTheImportFilesThem) {
    get_or_create_beneficiario("V111111111", "MARIA JOSEFINA PEREZ");
    get_or_create_beneficiario("V222222222", "JOSEFINA GOMEZ");
    struct Row {
        PreviewRecord rec;
        bool omitida, por_nombre, parcial;
        std::string rif, nombre, motivo;
    };
    const std::string sin_benef = "Sin RIF valido y ningun beneficiario con ese nombre";
    const std::vector<Row> rows = {
        {line(" v-11111111-1 ", "OTRO", "F0"), false, false, false, "V111111111", "", ""},
        {line("", "JOSEFINA", "F1"), false, true, true, "V111111111", "MARIA JOSEFINA PEREZ", ""},
        {line("V12", "gomez", "F2"), false, true, true, "V222222222", "JOSEFINA GOMEZ", ""},
        {line("", "NADIE", "F3"), true, false, false, "", "", sin_benef},
        {line("X1", "  ", "F4"), true, false, false, "", "", "Sin RIF valido ni nombre"},
        {line("V333333333", "ana maria", "F5"), false, false, false, "V333333333", "", ""},
        {line("", "ANA", "F6"), false, true, true, "V333333333", "ANA MARIA", ""},
        {line("", "ana%", "F7"), true, false, false, "", "", sin_benef},  // no pattern: plain text
        {line("V 333333333", "MARIA", "F8"), false, true, true, "V111111111",
         "MARIA JOSEFINA PEREZ", ""},
        // A name typed with a combining accent finds one the import creates, stored composed.
        {line("V444444444", "jos\u00e9 luis", "F9"), false, false, false, "V444444444", "", ""},
        {line("", "Jose\u0301 L", "F10"), false, true, true, "V444444444", "JOS\u00c9 LUIS", ""},
        {line("", "Jose\u0301 Luis", "F11"), false, true, false, "V444444444", "JOS\u00c9 LUIS",
         ""},
        {line("", " maria josefina perez ", "F12"), false, true, false, "V111111111",
         "MARIA JOSEFINA PEREZ", ""},
    };
    std::vector<PreviewRecord> preview;
    std::vector<std::int64_t> ticked;
    for (const Row& r : rows) {
        ticked.push_back(static_cast<std::int64_t>(preview.size()));
        preview.push_back(r.rec);
    }
    ticked.push_back(99);  // not a position in the preview

    const auto plan = revisar_beneficiarios(preview, ticked);
    ASSERT_EQ(plan.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].rec.get_text("fac"));
        EXPECT_EQ(plan[i].id, static_cast<std::int64_t>(i));
        EXPECT_EQ(plan[i].omitida, rows[i].omitida);
        EXPECT_EQ(plan[i].por_nombre, rows[i].por_nombre);
        EXPECT_EQ(plan[i].parcial, rows[i].parcial);
        EXPECT_EQ(plan[i].rif, rows[i].rif);
        EXPECT_EQ(plan[i].nombre, rows[i].nombre);
    }
    // Checking wrote nothing.
    EXPECT_EQ(get_all_beneficiarios(false).size(), 2u);
    EXPECT_EQ(backups(), 0u);

    // Imported into a period of its own, once without accepting any row by part of a name, once
    // accepting each, but F2 with another RIF than the one it finds.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "not accepted");
        const std::int64_t pid = get_or_create_periodo(2025, accept ? 4 : 5).get_int("id");
        ImportChoices choices;
        for (const RowFiling& f : plan)
            if (accept && f.parcial) choices.por_nombre_parcial.push_back(f);
        if (accept) choices.por_nombre_parcial.at(1).rif = "V999999999";  // F2
        const ImportResult res = importar_preview_detalle(preview, ticked, pid, choices);
        std::vector<std::string> stored_rifs, left_out;
        for (const auto& r : get_retenciones_periodo(pid))
            stored_rifs.push_back(r.get_text("numero_factura") + " " + r.get_text("rif"));
        for (const LeftOutRow& o : res.omitidas)
            left_out.push_back(std::to_string(o.id) + " [" + o.nombre + "] [" + o.rif + "] " +
                               fmt(o.monto) + " " + o.motivo);
        std::vector<std::string> want_stored, want_left_out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const bool refused = r.parcial && (!accept || r.rec.get_text("fac") == "F2");
            const std::string motivo = refused ? "Sin RIF valido; su nombre es solo parte de " +
                                                     r.nombre + " (" + r.rif + "), que no se acepto"
                                               : r.motivo;
            if (r.omitida || refused)
                want_left_out.push_back(std::to_string(i) + " [" + r.rec.get_text("nombre") +
                                        "] [" + r.rec.get_text("rif") + "] 10,000.00 " + motivo);
            else
                want_stored.push_back(r.rec.get_text("fac") + " " + r.rif);
        }
        EXPECT_EQ(res.registros, static_cast<std::int64_t>(want_stored.size()));
        EXPECT_EQ(stored_rifs, want_stored);
        EXPECT_EQ(left_out, want_left_out);
    }
}

TEST_F(ImportChecks, ImportLeavesOutTheRowsAskedFor) {
    const std::vector<PreviewRecord> preview = {
        line("V123456789", "ANA", "F0"),
        line("V123456789", "ANA", "F1"),
        line("", "NADIE", "F2"),
        line("V123456789", "ANA", "F3"),
    };
    const ImportResult res =
        importar_preview_detalle(preview, {0, 1, 2, 3}, pid_, omitting({1, 2, 7}));
    EXPECT_EQ(res.registros, 2);
    EXPECT_TRUE(res.omitidas.empty());  // asked for: not reported as left out
    std::vector<std::string> facs;
    for (const auto& r : get_retenciones_periodo(pid_))
        facs.push_back(r.get_text("numero_factura"));
    EXPECT_EQ(facs, (std::vector<std::string>{"F0", "F3"}));
}

// A ticked row is a duplicate when the period holds a line with the same beneficiary RIF (the one
// the row is filed under), invoice, control, date and amount; any one of them different, or the
// line in another period, and it is not.
TEST_F(ImportChecks, DuplicatesOfLinesThePeriodHolds) {
    const auto ana = get_or_create_beneficiario("V123456789", "ANA PEREZ").get_int("id");
    const auto otro = get_or_create_periodo(2025, 4).get_int("id");
    insertar_retencion(pid_, ana, "F1", "C1", "01/03/2025", "002", 1500.5, 3, 0, 0);
    insertar_retencion(otro, ana, "F9", "C9", "01/04/2025", "002", 100, 3, 0, 0);

    struct Row {
        PreviewRecord rec;
        bool duplicate;
    };
    auto row = [](const std::string& rif, const std::string& nombre, const std::string& fac,
                  const std::string& ctrl, const std::string& fecha, double monto) {
        return ImportChecks::dated(line(rif, nombre, fac, monto), fecha, ctrl);
    };
    const std::vector<Row> rows = {
        {row("V123456789", "ANA", "F1", "C1", "01/03/2025", 1500.5), true},
        {row(" v-12.345.678-9 ", "OTRA", "F1", "C1", "01/03/2025", 1500.5), true},
        {row("", "ana perez", "F1", "C1", "01/03/2025", 1500.5), true},  // found by name
        {row("V987654321", "ANA", "F1", "C1", "01/03/2025", 1500.5), false},
        {row("V123456789", "ANA", "F2", "C1", "01/03/2025", 1500.5), false},
        {row("V123456789", "ANA", "F1", "C2", "01/03/2025", 1500.5), false},
        {row("V123456789", "ANA", "F1", "C1", "02/03/2025", 1500.5), false},
        {row("V123456789", "ANA", "F1", "C1", "01/03/2025", 1500.51), false},
        {row("", "NADIE", "F1", "C1", "01/03/2025", 1500.5), false},       // left out
        {row("V123456789", "ANA", "F9", "C9", "01/04/2025", 100), false},  // other period
    };
    std::vector<PreviewRecord> preview;
    std::vector<std::int64_t> ticked, want;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        preview.push_back(rows[i].rec);
        ticked.push_back(static_cast<std::int64_t>(rows.size() - 1 - i));  // reversed order
    }
    for (std::int64_t id : ticked)
        if (rows[static_cast<std::size_t>(id)].duplicate) want.push_back(id);
    const auto dups = buscar_duplicados(preview, ticked, pid_);
    EXPECT_EQ(dups, want);

    // Importing without them stores the others once more and the duplicates not again.
    const ImportResult res = importar_preview_detalle(preview, ticked, pid_, omitting(dups));
    EXPECT_EQ(res.registros, static_cast<std::int64_t>(rows.size() - dups.size() - 1));
    EXPECT_EQ(buscar_duplicados(preview, {0}, pid_), std::vector<std::int64_t>{0});
    EXPECT_EQ(buscar_duplicados(preview, {3}, pid_), std::vector<std::int64_t>{3});
}

// Lines another copy of the program stored after the check was made: asked with the
// preguntar_repetidas question, the import stores nothing until the answer is given, then imports
// them again on yes and leaves them out on no. Rows already settled are not asked about again.
TEST_F(ImportChecks, LinesStoredSinceTheCheckAreAskedAboutBeforeAnyIsStored) {
    const std::vector<PreviewRecord> preview = {
        line("V123456789", "ANA", "F0"),   // stored meanwhile, and asked about
        line("V123456789", "ANA", "F1"),   // stored meanwhile, and left out before
        line("V123456789", "ANA", "F2"),   // stored meanwhile, and accepted before
        line("V987654321", "LUIS", "F3"),  // a new beneficiary's line, stored meanwhile
        line("V555555555", "EVA", "F4"),   // not stored
    };
    const std::vector<std::int64_t> ticked = {0, 1, 2, 3, 4};
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        const std::int64_t pid = get_or_create_periodo(2025, yes ? 4 : 5).get_int("id");
        ASSERT_TRUE(buscar_duplicados(preview, ticked, pid).empty());
        // Another copy stores four of the lines.
        importar_preview(preview, {0, 1, 2, 3}, pid);
        const std::size_t backups_before = backups();

        std::vector<std::vector<std::int64_t>> asked;
        ImportChoices choices;
        choices.omitir = {1};
        choices.repetidas_aceptadas = {2};
        choices.preguntar_repetidas = [&](const std::vector<std::int64_t>& rows) {
            asked.push_back(rows);
            // Nothing of this import is stored while the user is asked.
            EXPECT_EQ(get_retenciones_periodo(pid).size(), 4u);
            return yes;
        };
        const ImportResult res = importar_preview_detalle(preview, ticked, pid, choices);
        EXPECT_EQ(asked, (std::vector<std::vector<std::int64_t>>{{0, 3}}));
        EXPECT_EQ(res.registros, yes ? 4 : 2);
        std::vector<std::string> facs;
        for (const auto& r : get_retenciones_periodo(pid))
            facs.push_back(r.get_text("numero_factura"));
        EXPECT_EQ(facs,
                  yes ? (std::vector<std::string>{"F0", "F1", "F2", "F3", "F0", "F2", "F3", "F4"})
                      : (std::vector<std::string>{"F0", "F1", "F2", "F3", "F2", "F4"}));
        EXPECT_EQ(backups(), backups_before + 1);
    }
    EXPECT_EQ(get_all_beneficiarios(false).size(), 3u);
}

TEST_F(ImportChecks, DatesOutsideThePeriodsMonth) {
    struct Row {
        const char* fecha;
        const char* mes;  // nullptr: not listed
    };
    const std::vector<Row> rows = {
        {"15/03/2025", nullptr},  {"01/03/2025", nullptr},
        {"31/03/2025", nullptr},  {"28/02/2025", "202502"},
        {"01/04/2025", "202504"}, {"15/03/2024", "202403"},
        {"2025-03-15", nullptr},  {"", nullptr},
        {"31/02/2025", nullptr},  {"31/13/2026", nullptr},
        {"15/03/0025", "002503"},
    };
    std::vector<PreviewRecord> preview;
    std::vector<std::int64_t> ticked;
    std::vector<std::string> want;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        preview.push_back(dated(line("V123456789", "ANA", "F"), rows[i].fecha, "C"));
        ticked.push_back(static_cast<std::int64_t>(i));
        if (rows[i].mes)
            want.push_back(std::to_string(i) + " " + rows[i].fecha + " " + rows[i].mes);
    }
    // An unticked row is never listed.
    preview.push_back(dated(line("V123456789", "ANA", "F"), "01/01/2020", "C"));

    std::vector<std::string> got;
    for (const OutOfPeriodRow& r : fechas_fuera_del_periodo(preview, ticked, "202503"))
        got.push_back(std::to_string(r.id) + " " + r.fecha + " " + r.periodo);
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quorvi
