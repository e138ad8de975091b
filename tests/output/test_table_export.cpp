// Table exports: CSV bytes, and .xlsx files read back with the program's own workbook reader.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "output/table_export.h"
#include "rules/rules.h"
#include "temp_dir.h"
#include "xlsx/archive.h"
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

// The layout of a CSV with a decimal point: amounts as the window shows them.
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
    EXPECT_EQ(csv_text(TABLE, CsvLayout::DecimalPoint), expected);
}

// With amounts shown the Venezuelan way the Spanish layout writes them as shown, thousands points
// and all, which a Spanish Excel reads as numbers; the decimal-point layout stays as it is.
TEST(CsvExport, VenezuelanFormatInTheSpanishLayoutOnly) {
    usar_formato_montos(FormatoMontos::Coma);
    const ExportTable t{"T",
                        {{"A", ExportKind::Text}, {"B", ExportKind::Amount}},
                        {{"ANA", fmt(-1234.5)}, {"LUIS", fmt(1234567.89)}, {"x", "0,00"}}};
    const std::string comma = csv_text(t, CsvLayout::DecimalComma);
    const std::string point = csv_text(t, CsvLayout::DecimalPoint);
    usar_formato_montos(FormatoMontos::Punto);
    EXPECT_EQ(comma,
              "\xEF\xBB\xBF"
              "A;B\r\nANA;-1.234,50\r\nLUIS;1.234.567,89\r\nx;0,00\r\n");
    EXPECT_EQ(point,
              "\xEF\xBB\xBF"
              "A;B\r\nANA;-1,234.50\r\nLUIS;1,234,567.89\r\nx;0.00\r\n");
}

// The default layout, as a Spanish-language Excel or LibreOffice reads numbers: a decimal comma
// and no thousands mark; the rest as in the other layout.
TEST(CsvExport, SpanishLayoutWritesAmountsWithADecimalComma) {
    const std::string expected =
        "\xEF\xBB\xBF"
        "Nombre;Monto;Cant;Fecha\r\n"
        "\"'=HYPERLINK(\"\"x\"\")\";-1234,50;7;02/03/2025\r\n"
        "'+PEREZ;1234567,89;;31/02/2025\r\n"
        "'-GOMEZ;0,00;12;\r\n"
        "'@ANA;x;1.5;2025-03-02\r\n"
        "'\tTAB;;;\r\n"
        "\"'\rCR\";;;\r\n"
        "\"A;B \"\"C\"\"\";;;\r\n"
        "JOSE PEÑA;;;\r\n";
    EXPECT_EQ(csv_text(TABLE), expected);
    EXPECT_EQ(csv_text(TABLE, CsvLayout::DecimalComma), expected);
    // A text holding the separator, a quote or a line break is quoted in both layouts; one holding
    // a comma is not (the separator is ";").
    const ExportTable t{"T",
                        {{"A", ExportKind::Text}, {"B", ExportKind::Amount}},
                        {{"GOMEZ, ANA", "1,000.00"}, {"x;y", "a\nb"}, {"di \"si\"", "x\r"}}};
    for (CsvLayout layout : {CsvLayout::DecimalComma, CsvLayout::DecimalPoint}) {
        const bool comma = layout == CsvLayout::DecimalComma;
        EXPECT_EQ(csv_text(t, layout), std::string("\xEF\xBB\xBF") + "A;B\r\nGOMEZ, ANA;" +
                                           (comma ? "1000,00" : "1,000.00") +
                                           "\r\n\"x;y\";\"a\nb\"\r\n\"di \"\"si\"\"\";\"x\r\"\r\n");
    }
}

TEST(CsvExport, AmountsThatLookNegativeStayNumbersButTextsDoNot) {
    const ExportTable t{"T",
                        {{"A", ExportKind::Amount}, {"B", ExportKind::Text}},
                        {{"-5.00", "-5.00"}, {"-=1", "x"}}};
    EXPECT_EQ(csv_text(t, CsvLayout::DecimalPoint),
              "\xEF\xBB\xBF"
              "A;B\r\n-5.00;'-5.00\r\n'-=1;x\r\n");
    EXPECT_EQ(csv_text(t),
              "\xEF\xBB\xBF"
              "A;B\r\n-5,00;'-5.00\r\n'-=1;x\r\n");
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

// The numbers of a sheet as written: the values of its number cells (no "t" attribute) and the
// widths of its columns.
struct SheetNumbers : xlsx::detail::XmlHandler {
    std::vector<std::string> values, widths;
    bool number_cell = false, in_v = false;
    void start(const char* name, const char** atts) override {
        using namespace xlsx::detail;
        const char* local = local_name(name);
        if (equals(local, "c")) number_cell = !attribute(atts, "t");
        in_v = number_cell && equals(local, "v");
        if (in_v) values.emplace_back();
        if (equals(local, "col"))
            if (const char* w = attribute(atts, "width")) widths.emplace_back(w);
    }
    void end(const char*) override { in_v = false; }
    void text(const char* s, int len) override {
        if (in_v) values.back().append(s, static_cast<std::size_t>(len));
    }
};

// On a Spanish desktop the process's LC_NUMERIC gives a decimal comma: the workbook's numbers
// must not follow it, or spreadsheets read 1234,5 as 1234 or refuse the file.
TEST(XlsxExport, NumbersIgnoreTheProcessLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "es_VE.UTF-8"))
        GTEST_SKIP() << "es_VE.UTF-8 is not installed (scripts/install-deps.sh test makes it)";
    TempDir dir;
    const std::string path = (dir.path() / "montos.xlsx").string();
    const ExportTable t{"Montos",
                        {{"Monto", ExportKind::Amount}},
                        {{"1,234.50"}, {"0.07"}, {"-98,765.43"}, {"1,000,000.01"}}};
    exportar_xlsx({t}, path);
    std::setlocale(LC_NUMERIC, saved.c_str());

    const auto wb = xlsx::Workbook::open(path);
    const double want[] = {1234.5, 0.07, -98765.43, 1000000.01};
    for (std::size_t r = 0; r < 4; ++r) {
        const auto cell = wb->sheet(0).cell(static_cast<std::int64_t>(r + 2), 1);
        EXPECT_EQ(cell.kind, xlsx::CellKind::Float) << r;
        EXPECT_EQ(cell.number, want[r]) << r;
    }
    // As written: a decimal point, never a comma.
    SheetNumbers numbers;
    xlsx::detail::Archive(path).parse("xl/worksheets/sheet1.xml", numbers);
    ASSERT_EQ(numbers.values.size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(leer_monto(numbers.values[r]), want[r]);
    ASSERT_FALSE(numbers.widths.empty());
    for (const auto& w : numbers.widths) EXPECT_TRUE(leer_monto(w)) << w;
}

// A disk that takes no more bytes (here the process's file size limit) gives a reason in Spanish,
// never the library's "Zip generic error ZIP_ERRNO", and leaves no file behind: not even when the
// library does not notice the failed write (its temporary parts are cut short without a word).
TEST(XlsxExport, AFailedWriteSaysWhyInSpanishAndLeavesNothing) {
    TempDir dir;
    const std::string path = (dir.path() / "grande.xlsx").string();
    ExportTable t{"Hoja", {{"Texto", ExportKind::Text}, {"Monto", ExportKind::Amount}}, {}};
    for (int i = 0; i < 5000; ++i)
        t.rows.push_back({"fila " + std::to_string(i * 7919), std::to_string(i) + ".25"});
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 8192;
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string what;
    try {
        exportar_xlsx({t}, path);
    } catch (const std::exception& e) {
        what = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);
    EXPECT_EQ(what, "No se pudo escribir el archivo " + path +
                        ": el archivo quedo incompleto; revise el espacio libre en el disco");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace quorvi::testing
