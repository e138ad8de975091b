// Reading workbooks: ones written by libxlsxwriter as a spreadsheet program writes them, and the
// odd hand-made files under tests/fixtures/ (see the README there).

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "xlsx/cell_values.h"
#include "xlsx/xlsx.h"
#include "xlsx_test_support.h"

namespace quorvi::xlsx {
namespace {

using testing::TempFolder;

// A cell in one short text, so that a table of expectations stays readable.
std::string describe(const Cell& c) {
    // Both kinds of text built here fit in 64 bytes: the shortest form of a double takes at most
    // 24 characters, and a date such as "date:2025-03-15 10:30:00" takes 24 plus the terminator.
    char buf[64];
    switch (c.kind) {
        case CellKind::None:
            return "none";
        case CellKind::Text:
            return "text:" + c.text;
        case CellKind::Integer:
            return "int:" + std::to_string(c.integer);
        case CellKind::Float: {
            // Without a precision, to_chars gives the shortest text that reads back as the same
            // double, so 1234.56 shows as "1234.56" and 1e20 as "1e+20". It writes no terminator,
            // hence the end pointer.
            const auto r = std::to_chars(buf, buf + sizeof buf, c.number);
            return "float:" + std::string(buf, r.ptr);
        }
        case CellKind::Logical:
            return c.logical ? "bool:1" : "bool:0";
        case CellKind::Date:
            // A value with a time but no day gets its own prefix, so that 0.25 in a time format
            // reads "time:06:00:00" and can't be mistaken for a midnight date.
            if (!c.date.has_date) {
                std::snprintf(buf, sizeof buf, "time:%02d:%02d:%02d", c.date.hour, c.date.minute,
                              c.date.second);
            } else {
                std::snprintf(buf, sizeof buf, "date:%04d-%02d-%02d %02d:%02d:%02d", c.date.year,
                              c.date.month, c.date.day, c.date.hour, c.date.minute, c.date.second);
            }
            return buf;
    }
    // Reached only when kind holds a value that no case above names; the "?" then fails the
    // comparison and shows up in its message.
    return "?";
}

// Looks a cell up by its "B2" style reference, which parse_cell_ref turns into the 1-based row and
// column that Sheet::cell expects. A reference that doesn't parse throws, because a typo in a
// table could otherwise pass as an expected "none".
Cell at(const Sheet& sheet, const std::string& ref) {
    std::uint32_t row = 0, col = 0;
    if (detail::parse_cell_ref(ref, row, col) != detail::RefParse::Ok)
        throw std::invalid_argument("bad reference in test: " + ref);
    return sheet.cell(row, col);
}

// One row of an expectation table; value is written in the form describe() gives, kind prefix
// included, so "int:3" and "text:3" are different results.
struct Expect {
    const char* ref;
    std::string value;
};

// Uses EXPECT rather than ASSERT, so one run reports every wrong cell of the table, each with its
// reference.
void expect_cells(const Sheet& sheet, const std::vector<Expect>& cases) {
    for (const auto& e : cases) EXPECT_EQ(describe(at(sheet, e.ref)), e.value) << "cell " << e.ref;
}

// ---- Workbooks written by libxlsxwriter -------------------------------------------------------

class WrittenWorkbook : public ::testing::Test {
protected:
    // Builds the workbook anew for each test of the fixture. libxlsxwriter counts rows and columns
    // from 0 while the expectations use sheet references, so (1, 2) here is C2 there. A failed
    // ASSERT leaves SetUp early and gtest then skips the test body, which would otherwise
    // dereference a null book_.
    void SetUp() override {
        path_ = tmp_.file("libro.xlsx");
        lxw_workbook* wb = workbook_new(path_.c_str());
        ASSERT_NE(wb, nullptr);
        // In the file a date is just a number; the number format of its cell is what makes it one.
        // The formats below cover day only, day with time, and time only.
        lxw_format* date = workbook_add_format(wb);
        format_set_num_format(date, "dd/mm/yyyy");
        lxw_format* date_time = workbook_add_format(wb);
        format_set_num_format(date_time, "dd/mm/yyyy hh:mm");
        lxw_format* time = workbook_add_format(wb);
        format_set_num_format(time, "hh:mm:ss");
        // The counterpart of the date formats: a custom number format that must leave 1234.5 a
        // plain number.
        lxw_format* money = workbook_add_format(wb);
        format_set_num_format(money, "#,##0.00");
        lxw_format* bold = workbook_add_format(wb);
        format_set_bold(bold);

        // "Resumen" and "Vacia" get no cells. They stand on both sides of the filled sheet, so its
        // index 1 also checks the order, and "Resumen" shows what an empty sheet reports.
        workbook_add_worksheet(wb, "Resumen");
        lxw_worksheet* ws = workbook_add_worksheet(wb, "5-3-2025 pagos");
        workbook_add_worksheet(wb, "Vacia");

        worksheet_write_string(ws, 0, 0, "Nombre", bold);
        // The outer spaces have to survive reading. The literal is split after \xB1 because a hex
        // escape takes every hex digit that follows, and the "e" of "ez" would become part of it.
        worksheet_write_string(ws, 0, 1,
                               "  Jos\xC3\xA9 Nu\xC3\xB1"
                               "ez  ",
                               nullptr);
        // The call takes doubles, so whether a cell is Integer or Float is settled on reading:
        // 1500 and -3 come back as integers, 1234.56 as a float.
        worksheet_write_number(ws, 0, 2, 1500, nullptr);
        worksheet_write_number(ws, 0, 3, 1234.56, nullptr);
        worksheet_write_number(ws, 0, 4, -3, nullptr);
        // Too large for 32 bits but still expected as an Integer. The next value, 1e20, is whole
        // too but lies beyond the 64-bit limit of about 9.22e18, so it is expected as a Float.
        worksheet_write_number(ws, 0, 5, 12345678901.0, nullptr);
        worksheet_write_number(ws, 0, 6, 1e20, nullptr);
        worksheet_write_boolean(ws, 0, 7, 1, nullptr);
        worksheet_write_boolean(ws, 0, 8, 0, nullptr);

        // The same day as serial 45731 in the next cell, with 10:30 added as the fraction 10.5 /
        // 24 = 0.4375, so A2 and B2 must agree on the date.
        lxw_datetime when = {2025, 3, 15, 10, 30, 0};
        worksheet_write_datetime(ws, 1, 0, &when, date_time);
        worksheet_write_number(ws, 1, 1, 45731, date);
        worksheet_write_number(ws, 1, 2, 0.25, time);
        // Serials 1, 59, 60 and 61 are the first day and the days around the end of February 1900.
        // Number 60 is the 29 February that the 1900 system counts although it didn't exist, so 61
        // has to be 1 March.
        worksheet_write_number(ws, 1, 3, 1, date);
        worksheet_write_number(ws, 1, 4, 59, date);
        worksheet_write_number(ws, 1, 5, 60, date);
        worksheet_write_number(ws, 1, 6, 61, date);
        worksheet_write_number(ws, 1, 7, 1234.5, money);
        worksheet_write_number(ws, 1, 8, -5, date);

        // libxlsxwriter doesn't calculate; the last argument is the result stored beside the
        // formula, and that is what the reader is expected to return. The values agree with the
        // cells above: C1 is 1500, so A3 holds 3000.
        worksheet_write_formula_num(ws, 2, 0, "=C1*2", nullptr, 3000);
        worksheet_write_formula_num(ws, 2, 1, "=D1/2", nullptr, 617.28);
        worksheet_write_formula_str(ws, 2, 2, "=A1&\"!\"", nullptr, "Nombre!");
        // A formula's result follows the cell format as well: 45732 in a date format is
        // 2025-03-16.
        worksheet_write_formula_num(ws, 2, 3, "=B2+1", date, 45732);

        // Formatted but empty: part of the used range although it has no value.
        worksheet_write_blank(ws, 19, 9, bold);

        // Closing is what writes the file and frees wb with its sheets and formats, so it must
        // come before the open and none of those pointers may be used afterwards.
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
        book_ = Workbook::open(path_);
    }

    // Declared before book_ so that it is destroyed after it: the workbook goes first, then the
    // folder with its file.
    TempFolder tmp_;
    std::string path_;
    std::unique_ptr<Workbook> book_;
};

TEST_F(WrittenWorkbook, SheetsInWorkbookOrderWithTheirUsedRange) {
    EXPECT_EQ(book_->sheet_names(),
              (std::vector<std::string>{"Resumen", "5-3-2025 pagos", "Vacia"}));
    ASSERT_EQ(book_->sheet_count(), 3u);
    // A sheet without cells reports 0 for both limits, which can't be confused with a single cell
    // in A1, as that would give 1 and 1.
    EXPECT_EQ(book_->sheet(0).max_row(), 0);
    EXPECT_EQ(book_->sheet(0).max_col(), 0);
    EXPECT_EQ(book_->sheet(1).max_row(), 20);
    EXPECT_EQ(book_->sheet(1).max_col(), 10);
    EXPECT_EQ(book_->sheet(1).name(), "5-3-2025 pagos");
    // Sheet indexes count from 0, so with three sheets 3 is the first one out of range.
    EXPECT_THROW(book_->sheet(3), std::out_of_range);
}

TEST_F(WrittenWorkbook, CellsWithTheirKinds) {
    expect_cells(book_->sheet(1),
                 {
                     {"A1", "text:Nombre"},
                     {"B1",
                      "text:  Jos\xC3\xA9 Nu\xC3\xB1"
                      "ez  "},
                     {"C1", "int:1500"},
                     {"D1", "float:1234.56"},
                     {"E1", "int:-3"},
                     {"F1", "int:12345678901"},
                     {"G1", "float:1e+20"},
                     {"H1", "bool:1"},
                     {"I1", "bool:0"},
                     // Dates in the 1900 system, with its phantom 29 February 1900.
                     {"A2", "date:2025-03-15 10:30:00"},
                     {"B2", "date:2025-03-15 00:00:00"},
                     {"C2", "time:06:00:00"},
                     {"D2", "date:1900-01-01 00:00:00"},
                     {"E2", "date:1900-02-28 00:00:00"},
                     {"F2", "date:1900-02-29 00:00:00"},
                     {"G2", "date:1900-03-01 00:00:00"},
                     {"H2", "float:1234.5"},  // a number format that is not a date
                     {"I2", "int:-5"},        // no date before the epoch
                     // Formulas give the results stored in the file.
                     {"A3", "int:3000"},
                     {"B3", "float:617.28"},
                     {"C3", "text:Nombre!"},
                     {"D3", "date:2025-03-16 00:00:00"},
                     {"J20", "none"},
                     {"A4", "none"},
                 });
    // A Date cell also keeps the serial it was made from in number, beside the split-up date.
    const Cell serial = at(book_->sheet(1), "B2");
    EXPECT_DOUBLE_EQ(serial.number, 45731);
}

TEST_F(WrittenWorkbook, OutsideTheDataIsNone) {
    const Sheet& s = book_->sheet(1);
    // Positions that no cell can have (zero and negative), positions just past the used range of
    // 20 by 10, and positions one past the format's limits of 1048576 rows and 16384 columns. They
    // give an empty cell, unlike a bad sheet index, which throws.
    for (auto [row, col] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {1, 0}, {-1, -1}, {21, 1}, {1, 11}, {1048577, 1}, {1, 16385}})
        EXPECT_EQ(s.cell(row, col).kind, CellKind::None) << row << "," << col;
    EXPECT_EQ(book_->sheet(0).cell(1, 1).kind, CellKind::None);
}

TEST_F(WrittenWorkbook, ReadingTwiceGivesTheSame) {
    // Opened while book_ still holds the same file, so this also covers two readers at once. The
    // loops span A1 to I3, which takes in every cell SetUp gives a value.
    const auto again = Workbook::open(path_);
    for (std::int64_t r = 1; r <= 3; ++r)
        for (std::int64_t c = 1; c <= 9; ++c)
            EXPECT_EQ(describe(again->sheet(1).cell(r, c)), describe(book_->sheet(1).cell(r, c)));
}

TEST(WrittenRichString, RunsAreJoined) {
    TempFolder tmp;
    const std::string path = tmp.file("rico.xlsx");
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    // The const_cast is there because the tuple's string field is a plain char*. A null format
    // means the run has no formatting of its own.
    lxw_rich_string_tuple first = {nullptr, const_cast<char*>("Clinica ")};
    lxw_rich_string_tuple second = {bold, const_cast<char*>("Santa Ana")};
    // libxlsxwriter finds the end of the runs by the closing nullptr, so it must stay last.
    lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
    worksheet_write_rich_string(ws, 0, 0, runs, nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    EXPECT_EQ(describe(Workbook::open(path)->sheet(0).cell(1, 1)), "text:Clinica Santa Ana");
}

// ---- Hand-made odd files ----------------------------------------------------------------------

std::string fixture(const char* name) { return std::string(QUORVI_FIXTURES_DIR) + "/" + name; }

// The table below fills these fields by position, so their order matters: in "0, 2, 3" the first
// number is the index of the sheet, then come its last row and last column.
struct FixtureCase {
    const char* file;
    std::vector<std::string> sheets;
    std::size_t sheet;  // the sheet whose range and cells are checked
    std::int64_t max_row, max_col;
    std::vector<Expect> cells;
};

// Needs no state of its own: each FixtureCase becomes a separate test, so one file that fails to
// open doesn't hide the results of the others.
class OddFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(OddFixture, Reads) {
    const FixtureCase& c = GetParam();
    const auto book = Workbook::open(fixture(c.file));
    EXPECT_EQ(book->sheet_names(), c.sheets);
    const Sheet& s = book->sheet(c.sheet);
    EXPECT_EQ(s.max_row(), c.max_row);
    EXPECT_EQ(s.max_col(), c.max_col);
    expect_cells(s, c.cells);
}

// Some expectations hang on fine differences. "text:" is a cell holding an empty string, while
// "none" is no value. In date1904.xlsx days count from 1904-01-01 as 0, which is 1462 fewer than
// in the 1900 system: 2025-03-15 is 45731 - 1462 = 44269, the number A3 shows as a plain integer,
// and 1904-01-02 is day 1. A range may also reach past the last value, as in the cases where its
// corner cell is "none".
const std::vector<FixtureCase> kFixtures = {
    {"inline_strings.xlsx",
     {"Hoja1"},
     0,
     2,
     3,
     {{"A1", "text:Texto en linea"},
      {"B1", "text:Dr. Perez"},
      {"C1", "text:  con espacios  "},
      {"A2", "text:Linea\r uno"},
      {"B2", "text:"},
      {"C2", "none"}}},
    {"rich_text.xlsx",
     {"Hoja1"},
     0,
     4,
     1,
     {{"A1", "text:Plano"},
      {"A2", "text:Clinica Santa Ana"},
      {"A3", "text:\xE6\x9D\xB1\xE4\xBA\xAC"},  // the phonetic reading is not part of the text
      {"A4", "text:Tab\ty _x0041_"}}},
    {"date1904.xlsx",
     {"Hoja1"},
     0,
     6,
     1,
     {{"A1", "date:2025-03-15 00:00:00"},
      {"A2", "date:2025-03-15 18:00:00"},
      {"A3", "int:44269"},
      {"A4", "time:12:00:00"},
      {"A5", "date:1904-01-02 00:00:00"},
      {"A6", "date:1904-01-02 12:00:00"}}},
    {"values_and_formulas.xlsx",
     {"Hoja1"},
     0,
     2,
     5,
     {{"A1", "bool:1"},
      {"B1", "bool:0"},
      {"C1", "text:#N/A"},
      {"D1", "text:#DIV/0!"},
      {"A2", "text:ab"},
      {"B2", "int:3"},
      {"C2", "date:2025-03-15 10:20:30"},
      {"D2", "bool:1"},
      {"E2", "none"}}},
    {"lying_dimension.xlsx",
     {"Hoja1"},
     0,
     4,
     4,
     {{"A1", "int:1"}, {"B3", "int:2"}, {"D4", "none"}, {"A2", "none"}}},
    {"positional_cells.xlsx",
     {"Hoja1"},
     0,
     6,
     4,
     {{"A1", "int:1"},
      {"B1", "int:2"},
      {"A2", "text:x"},
      {"A5", "int:5"},
      {"B5", "none"},
      {"C5", "int:7"},
      {"D5", "int:8"},
      {"A6", "int:9"}}},
    {"prefixed_parts.xlsx",
     {"Pagos & cobros", "Datos"},
     0,
     3,
     3,
     {{"A1", "int:10"}, {"C1", "int:30"}, {"B3", "text:dos"}, {"B1", "none"}}},
};

// Names each test after its file up to the first dot, so "date1904.xlsx" gives "date1904". gtest
// accepts only letters, digits and underscores here and wants each name once, so a new file needs
// a name that fits and its own single entry.
INSTANTIATE_TEST_SUITE_P(Files, OddFixture, ::testing::ValuesIn(kFixtures), [](const auto& p) {
    std::string n = p.param.file;
    return n.substr(0, n.find('.'));
});

TEST(OddFixtureSecondSheet, FollowsItsRelationshipNotItsPartName) {
    const auto book = Workbook::open(fixture("prefixed_parts.xlsx"));
    // "Datos" is second in the workbook and must bring its own single row with "uno"; the first
    // sheet has three rows and "dos", so a swap of the two would show.
    const Sheet& datos = book->sheet(1);
    EXPECT_EQ(datos.max_row(), 1);
    EXPECT_EQ(describe(datos.cell(1, 1)), "text:uno");
}

TEST(OddFixtureDate, IsoDateKeepsItsSerial) {
    const auto book = Workbook::open(fixture("values_and_formulas.xlsx"));
    const Cell c = at(book->sheet(0), "C2");
    // The time 10:20:30 is 37230 seconds, or about 0.430903 of a day, so the serial is close to
    // 45731.430903. The tolerance leaves room for rounding in the division and is far below one
    // second, which is about 1.2e-5 of a day.
    EXPECT_NEAR(c.number, 45731 + (10 * 3600 + 20 * 60 + 30) / 86400.0, 1e-9);
}

// ---- Sheet data as other writers produce it ---------------------------------------------------

TEST(SheetData, LaterDuplicateWinsAndRowsAreSorted) {
    // Row 2 comes both before and after row 1, and B2 is given twice. The later 4 must replace the
    // 1, and row 1 must still be found although it is out of order.
    TempFolder tmp;
    const std::string path = tmp.file("dup.xlsx");
    testing::write_zip(path,
                       testing::one_sheet_parts(
                           "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"
                           "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"C1\"><v>3</v></c></row>"
                           "<row r=\"2\"><c r=\"B2\"><v>4</v></c></row>"));
    const auto book = Workbook::open(path);
    expect_cells(book->sheet(0),
                 {{"A1", "int:2"}, {"B1", "none"}, {"C1", "int:3"}, {"B2", "int:4"}});
}

TEST(SheetData, SparseCellsFarApart) {
    // The second cell is the last one the format allows. A full grid up to it would have 1048576 *
    // 16384, some 17 billion, places, so this only passes if storage follows the cells present and
    // not the range.
    TempFolder tmp;
    const std::string path = tmp.file("sparse.xlsx");
    testing::write_zip(path, testing::one_sheet_parts(
                                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                 "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>"));
    const auto book = Workbook::open(path);
    const Sheet& s = book->sheet(0);
    EXPECT_EQ(s.max_row(), 1048576);
    EXPECT_EQ(s.max_col(), 16384);
    expect_cells(
        s, {{"A1", "int:1"}, {"XFD1048576", "int:2"}, {"XFD1", "none"}, {"A1048576", "none"}});
}

TEST(SheetData, NumberTextsThatAreNotNumbersStayText) {
    TempFolder tmp;
    // Cells without a t attribute are numbers by default. Text that can't be read as one is kept
    // as text, an empty <v> counts as no value, and spaces around 42 are ignored. Twenty nines
    // exceed 64 bits and the nearest double is 1e20. E1 claims to be a date, and falls back to
    // text in the same way.
    const std::string path = tmp.file("raro.xlsx");
    testing::write_zip(path,
                       testing::one_sheet_parts(
                           "<row r=\"1\"><c r=\"A1\"><v>abc</v></c><c r=\"B1\"><v></v></c>"
                           "<c r=\"C1\"><v> 42 </v></c><c r=\"D1\"><v>99999999999999999999</v></c>"
                           "<c r=\"E1\" t=\"d\"><v>no es fecha</v></c></row>"));
    const auto book = Workbook::open(path);
    expect_cells(book->sheet(0), {{"A1", "text:abc"},
                                  {"B1", "none"},
                                  {"C1", "int:42"},
                                  {"D1", "float:1e+20"},
                                  {"E1", "text:no es fecha"}});
}

// A whole number too long for 64 bits keeps the digits it was stored with beside its double; a
// floating number, however large, has no such text.
TEST(SheetData, WholeNumbersBeyond64BitsKeepTheirDigits) {
    // B1 shows how the kept digits are tidied: outer spaces and leading zeros go, the sign stays.
    // C1 is about as large as A1 but written with an exponent, so its text is empty. D1 is the
    // largest 64-bit integer and so the last value that needs no such text.
    TempFolder tmp;
    const std::string path = tmp.file("grandes.xlsx");
    testing::write_zip(
        path, testing::one_sheet_parts("<row r=\"1\"><c r=\"A1\"><v>98765432109876543210</v></c>"
                                       "<c r=\"B1\"><v> -000123456789012345678901 </v></c>"
                                       "<c r=\"C1\"><v>9.876543210987654E+19</v></c>"
                                       "<c r=\"D1\"><v>9223372036854775807</v></c></row>"));
    const auto book = Workbook::open(path);
    const Sheet& s = book->sheet(0);
    struct Want {
        const char* ref;
        CellKind kind;
        double number;
        const char* text;
    };
    const Want want[] = {
        {"A1", CellKind::Float, 98765432109876543210.0, "98765432109876543210"},
        {"B1", CellKind::Float, -123456789012345678901.0, "-123456789012345678901"},
        {"C1", CellKind::Float, 9.876543210987654e19, ""},
        {"D1", CellKind::Integer, 0, ""},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.ref);
        const Cell c = at(s, w.ref);
        EXPECT_EQ(c.kind, w.kind);
        // number is compared for Float cells only; the Integer cell D1 is checked through its
        // integer field after the loop. Exact equality is intended, as the literal and the parsed
        // text should round to the same double.
        if (w.kind == CellKind::Float) {
            EXPECT_EQ(c.number, w.number);
        }
        EXPECT_EQ(c.text, w.text);
    }
    // A detour through double would show here, because 2^63 - 1 has no exact double and would
    // round up to 2^63.
    EXPECT_EQ(at(s, "D1").integer, 9223372036854775807);
}

TEST(SheetData, SheetInAnotherEncoding) {
    TempFolder tmp;
    const std::string path = tmp.file("latin1.xlsx");
    // Starts from an empty sheet and then replaces the whole sheet part, since sheet_xml always
    // declares UTF-8. The key must be the part name that the workbook's relationships point to, or
    // the replacement would not be read.
    auto parts = testing::one_sheet_parts("");
    parts["xl/worksheets/sheet1.xml"] =
        std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"") +
        testing::kMain +
        "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Jos\xE9</t></is></c>"
        "</row></sheetData></worksheet>";
    testing::write_zip(path, parts);
    // The single byte E9 is "é" in ISO-8859-1 and must come out as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(describe(Workbook::open(path)->sheet(0).cell(1, 1)), "text:Jos\xC3\xA9");
}

}  // namespace
}  // namespace quorvi::xlsx
