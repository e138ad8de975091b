// Table exports: CSV bytes, and .xlsx files read back with the program's own workbook reader.

#include <gtest/gtest.h>

#include <string>

#include "output/table_export.h"
#include "temp_dir.h"
#include "xlsx/xlsx.h"

namespace quorvi::testing {
namespace {

TEST(FormulaGuard, LeadingCharactersASpreadsheetWouldRun) {
    const struct {
        const char* text;
        bool formula;
    } cases[] = {{"=1+1", true}, {"+58 212", true}, {"-x", true},       {"@SUMA", true},
                 {"\tA", true},  {"\rA", true},     {"", false},        {"A=1", false},
                 {" =1", false}, {"'=1", false},    {"1,234.50", false}};
    for (const auto& c : cases) EXPECT_EQ(parece_formula(c.text), c.formula) << c.text;
}

const ExportTable TABLE{"Retenciones",
                        {{"Nombre", ExportKind::Text},
                         {"Monto", ExportKind::Amount},
                         {"Cant", ExportKind::Integer},
                         {"Fecha", ExportKind::Date}},
                        {{"=HYPERLINK(\"x\")", "-1,234.50", "7", "02/03/2025"},
                         {"+PEREZ", "1,234,567.89", "", "31/02/2025"},
                         {"-GOMEZ", "0.00", "12", ""},
                         {"@ANA", "x", "1.5", "2025-03-02"},
                         {"\tTAB", "", "", ""},
                         {"\rCR", "", "", ""},
                         {"A;B \"C\"", "", "", ""},
                         {"JOSE PEÑA", "", "", ""}}};

TEST(CsvExport, BomSemicolonsQuotesAndTheApostropheGuard) {
    const std::string expected =
        "\xEF\xBB\xBF"
        "Nombre;Monto;Cant;Fecha\r\n"
        "\"'=HYPERLINK(\"\"x\"\")\";-1,234.50;7;02/03/2025\r\n"
        "'+PEREZ;1,234,567.89;;31/02/2025\r\n"
        "'-GOMEZ;0.00;12;\r\n"
        "'@ANA;x;1.5;2025-03-02\r\n"
        "'\tTAB;;;\r\n"
        "\"'\rCR\";;;\r\n"
        "\"A;B \"\"C\"\"\";;;\r\n"
        "JOSE PEÑA;;;\r\n";
    EXPECT_EQ(csv_text(TABLE), expected);
}

TEST(CsvExport, AmountsThatLookNegativeStayNumbersButTextsDoNot) {
    const ExportTable t{"T",
                        {{"A", ExportKind::Amount}, {"B", ExportKind::Text}},
                        {{"-5.00", "-5.00"}, {"-=1", "x"}}};
    EXPECT_EQ(csv_text(t),
              "\xEF\xBB\xBF"
              "A;B\r\n-5.00;'-5.00\r\n'-=1;x\r\n");
}

TEST(XlsxExport, ReadBackEqualsTheTableAndTextsStayText) {
    TempDir dir;
    const std::string path = (dir.path() / "r.xlsx").string();
    ExportTable second{"Otra", {{"X", ExportKind::Text}}, {{"=1+1"}}};
    exportar_xlsx({TABLE, second}, path);
    const auto wb = xlsx::Workbook::open(path);
    ASSERT_EQ(wb->sheet_names(), (std::vector<std::string>{"Retenciones", "Otra"}));
    const xlsx::Sheet& s = wb->sheet(0);
    EXPECT_EQ(s.max_row(), static_cast<std::int64_t>(TABLE.rows.size() + 1));
    for (std::size_t c = 0; c < TABLE.cols.size(); ++c) {
        const auto h = s.cell(1, static_cast<std::int64_t>(c + 1));
        EXPECT_EQ(h.kind, xlsx::CellKind::Text);
        EXPECT_EQ(h.text, TABLE.cols[c].title);
    }
    // Every text cell comes back as the same text, formulas-looking ones included.
    for (std::size_t r = 0; r < TABLE.rows.size(); ++r) {
        const auto cell = s.cell(static_cast<std::int64_t>(r + 2), 1);
        EXPECT_EQ(cell.kind, xlsx::CellKind::Text) << r;
        EXPECT_EQ(cell.text, TABLE.rows[r][0]);
    }
    const auto amount = s.cell(2, 2);
    EXPECT_EQ(amount.kind, xlsx::CellKind::Float);
    EXPECT_EQ(amount.number, -1234.5);
    EXPECT_EQ(s.cell(3, 2).number, 1234567.89);
    const auto zero = s.cell(4, 2);
    EXPECT_TRUE(zero.kind == xlsx::CellKind::Integer || zero.kind == xlsx::CellKind::Float);
    EXPECT_EQ(s.cell(5, 2).kind, xlsx::CellKind::Text);  // "x" is no amount
    EXPECT_EQ(s.cell(5, 2).text, "x");
    EXPECT_EQ(s.cell(2, 3).kind, xlsx::CellKind::Integer);
    EXPECT_EQ(s.cell(2, 3).integer, 7);
    EXPECT_EQ(s.cell(3, 3).kind, xlsx::CellKind::None);  // empty text: no cell
    EXPECT_EQ(s.cell(5, 3).text, "1.5");                 // not a whole number: text
    const auto date = s.cell(2, 4);
    ASSERT_EQ(date.kind, xlsx::CellKind::Date);
    EXPECT_EQ(date.date.year, 2025);
    EXPECT_EQ(date.date.month, 3);
    EXPECT_EQ(date.date.day, 2);
    EXPECT_EQ(s.cell(3, 4).text, "31/02/2025");  // no such day: text
    EXPECT_EQ(s.cell(5, 4).text, "2025-03-02");
    EXPECT_EQ(wb->sheet(1).cell(2, 1).text, "=1+1");
    EXPECT_EQ(wb->sheet(1).cell(2, 1).kind, xlsx::CellKind::Text);
}

}  // namespace
}  // namespace quorvi::testing
