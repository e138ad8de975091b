// The row-by-row reader against the whole-workbook reader: the same rows with the same cells (and
// the same failures) over every fixture, over crafted sheets cut into pieces of every size, and
// over a sheet large enough to be inflated by a second thread.

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "no_new_threads.h"
#include "workbook_writer.h"
#include "xlsx/archive.h"
#include "xlsx/row_stream.h"
#include "xlsx/xlsx.h"
#include "xlsx_test_support.h"

namespace quorvi::xlsx {
namespace {

using testing::TempFolder;

// Every field of a cell, numbers in hexadecimal so that no digit is lost.
std::string exact(const Cell& c) {
    char buf[160];
    std::snprintf(
        buf, sizeof buf, "k%d i%lld n%a l%d d%d-%d-%d %d:%d:%d/%d t:", static_cast<int>(c.kind),
        static_cast<long long>(c.integer), c.number, c.logical ? 1 : 0, c.date.year, c.date.month,
        c.date.day, c.date.hour, c.date.minute, c.date.second, c.date.has_date ? 1 : 0);
    return buf + c.text;
}

// What a reader gave: one line per row with a value, then the failure's message if any.
struct Outcome {
    std::vector<std::string> rows;
    std::string error;
};

std::string row_line(const std::string& sheet, std::int64_t row, const std::string& cells) {
    return sheet + "!" + std::to_string(row) + cells;
}

Outcome by_workbook(const std::string& path) {
    Outcome out;
    try {
        const auto book = Workbook::open(path);
        for (std::size_t s = 0; s < book->sheet_count(); ++s) {
            const Sheet& sheet = book->sheet(s);
            for (std::int64_t r = 1; r <= sheet.max_row(); ++r) {
                std::string cells;
                for (std::int64_t c = 1; c <= sheet.max_col(); ++c) {
                    const Cell cell = sheet.cell(r, c);
                    if (cell.kind != CellKind::None)
                        cells += " " + std::to_string(c) + "=" + exact(cell);
                }
                if (!cells.empty()) out.rows.push_back(row_line(sheet.name(), r, cells));
            }
        }
    } catch (const std::runtime_error& e) {
        out.error = e.what();
    }
    return out;
}

// The columns looked at in each streamed row: wider than any sheet of these tests.
constexpr std::int64_t kCols = 40;

Outcome by_rows(
    const std::string& path, const SheetFilter& want = [](const std::string&) { return true; }) {
    Outcome out;
    std::map<std::int64_t, std::string> shared;
    try {
        read_rows(path, want, [&](const std::string& sheet, const RowView& row) {
            std::string cells;
            for (std::int64_t c = 0; c <= kCols + 1; ++c) {
                const CellView v = row.cell(c);
                if (v.kind == CellKind::None) continue;
                EXPECT_TRUE(c >= 1 && c <= kCols) << "cell at column " << c;
                cells += " " + std::to_string(c) + "=" + exact(to_cell(v));
                if (v.shared >= 0) {
                    EXPECT_EQ(v.kind, CellKind::Text);
                    // Equal indexes, equal texts.
                    const auto [at, fresh] = shared.emplace(v.shared, std::string(v.text));
                    EXPECT_EQ(at->second, v.text) << "shared string " << v.shared;
                }
            }
            EXPECT_FALSE(cells.empty()) << "a row without values";
            out.rows.push_back(row_line(sheet, row.number(), cells));
            return true;
        });
    } catch (const std::runtime_error& e) {
        out.error = e.what();
    }
    return out;
}

// How read_rows parses: on the reading thread, or on a second one that hands over blocks of cells
// (of one cell each: a boundary after every cell; or of the default size).
struct ParseMode {
    const char* name;
    bool row_thread;
    std::size_t block_cells;
};
const ParseMode kModes[] = {{"one thread", false, 0},
                            {"parse thread, blocks of one cell", true, 1},
                            {"parse thread, blocks of 3 cells", true, 3},
                            {"parse thread, default blocks", true, 0}};

// Sets a parse mode for the life of the object.
class WithMode {
public:
    explicit WithMode(const ParseMode& mode) : saved_(detail::read_settings()) {
        detail::read_settings().row_thread = mode.row_thread;
        detail::read_settings().block_cells = mode.block_cells;
    }
    ~WithMode() { detail::read_settings() = saved_; }

private:
    detail::ReadSettings saved_;
};

// Both readers agree, in every parse mode; with `pieces`, also when the tokenizer gets the XML in
// pieces of each size.
void expect_same(const std::string& path, const std::vector<std::size_t>& pieces = {0}) {
    const Outcome whole = by_workbook(path);
    for (const ParseMode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        WithMode with(mode);
        for (const std::size_t piece : pieces) {
            SCOPED_TRACE("piece size " + std::to_string(piece));
            set_piece_size_for_testing(piece);
            const Outcome streamed = by_rows(path);
            set_piece_size_for_testing(0);
            EXPECT_EQ(streamed.error, whole.error);
            if (whole.error.empty()) {
                EXPECT_EQ(streamed.rows, whole.rows);
            }
        }
    }
}

const std::vector<std::size_t> kPieces = {0, 1, 2, 3, 7, 61};

// ---- Every fixture ------------------------------------------------------------------------------

TEST(RowStream, SameAsTheWorkbookOverEveryFixture) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUORVI_FIXTURES_DIR)) {
        if (entry.path().extension() != ".xlsx") continue;
        SCOPED_TRACE(entry.path().filename().string());
        expect_same(entry.path().string(), kPieces);
        ++files;
    }
    EXPECT_GE(files, 7);
}

// ---- Crafted sheets -----------------------------------------------------------------------------

// A workbook with shared strings (references, UTF-8 of every length, rich text with a phonetic
// reading, escapes) and styles (a custom date format, a built-in one), whose one sheet has the
// given rows.
std::map<std::string, std::string> crafted_parts(const std::string& rows) {
    auto parts = testing::one_sheet_parts(rows);
    const std::string rel = testing::kRel;
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" +
        rel +
        "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" +
        rel + "/styles\" Target=\"styles.xml\"/></Relationships>";
    parts["xl/sharedStrings.xml"] =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sst xmlns=\"") +
        testing::kMain +
        "\"><si><t>Jos&#233; &amp; Mar&#xED;a \xE2\x82\xAC \xF0\x9D\x84\x9E \xC3\xB1</t></si>"
        "<si><r><t>Clinica </t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">Santa "
        "Ana</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></si>"
        "<si><t>_x000D_tab_x0009_ &lt;&gt;&quot;&apos;</t></si></sst>";
    parts["xl/styles.xml"] = std::string("<styleSheet xmlns=\"") + testing::kMain +
                             "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                             "formatCode=\"dd/mm/yyyy\"/></numFmts><cellXfs count=\"3\">"
                             "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/>"
                             "</cellXfs></styleSheet>";
    return parts;
}

struct CraftedCase {
    const char* name;
    std::string rows;
};

const CraftedCase kCrafted[] = {
    {"EveryKind",
     "<row r=\"1\" spans=\"1:14\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v>"
     "</c><c r=\"C1\" s=\"1\"><v>45731.5</v></c><c r=\"D1\" t=\"b\"><v>1</v></c>"
     "<c r=\"E1\" t=\"e\"><v>#N/A</v></c><c r=\"F1\" t=\"str\"><f>A1&amp;B1</f><v>f&lt;x&gt;</v>"
     "</c><c r=\"G1\" t=\"inlineStr\"><is><r><t>a\xF0\x9D\x84\x9E</t></r><r><t> b&#x20AC;</t>"
     "</r></is></c><c r=\"H1\"><v>123456789012345678901234</v></c><c r=\"I1\"><v>-1.5E-3</v>"
     "</c><c r=\"J1\" t=\"d\"><v>2025-03-15T10:20:30</v></c><c r=\"K1\" s=\"2\"><v>0.25</v></c>"
     "<c r=\"L1\"><v>  </v></c><c r=\"M1\"><v>abc</v></c><c r=\"N1\" t=\"s\"><v>2</v></c></row>"
     "<row r=\"2\"><c r=\"A2\"><v>-9223372036854775808</v></c><c r=\"B2\" s=\"2\"><v>-1</v></c>"
     "<c r=\"C2\" t=\"b\"><v>false</v></c><c r=\"D2\" t=\"inlineStr\"/><c r=\"E2\" "
     "t=\"str\"><f>1</f></c></row>"},
    {"TextsWithLineEndsAndReferences",
     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>l1&#13;&#10;l2\r\nl3\rl4 "
     "&lt;&amp;&gt;]]&gt;</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t><![CDATA[<a&b>]]></t>"
     "</is></c></row>"},
    {"PositionalRowsAndCells",
     "<row><c><v>1</v></c><c><v>2</v></c></row><row><c r=\"C2\"><v>3</v></c><c><v>4</v></c>"
     "</row><row r=\"5\"><c><v>5</v></c></row>"},
    {"CellsOutOfOrderAndRepeatedInARow",
     "<row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>4</v></c>"
     "<c r=\"B1\"/><c r=\"C1\" t=\"s\"/></row>"},
    {"ARowSplitOverTwoElements",
     "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"/></row><row "
     "r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c></row><row r=\"3\"><c "
     "r=\"A3\"><v>3</v></c></row>"},
    {"RowsGoBackBeforeAnyIsHandedOut",
     "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"1\"><c r=\"A1\" "
     "t=\"inlineStr\"><is><t>uno</t></is></c><c r=\"C1\"><v>3</v></c></row><row "
     "r=\"2\"><c r=\"B2\"><v>4</v></c></row><row r=\"7\"><c r=\"A7\"><v>7</v></c></row>"},
    {"CellsNamingAnotherRow",
     "<row r=\"1\"><c r=\"B5\"><v>1</v></c></row><row><c><v>2</v></c></row>"},
    {"RowsWithoutValues",
     "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row><row r=\"4\"><c r=\"C4\"><v>1</v></c></row>"
     "<row r=\"9\"/>"},
    {"CellOffTheGridAfterRows",
     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"XFE2\"><v>1</v></c></row>"},
    {"MalformedAfterRows",
     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</c></row>"},
    {"MissingSharedString",
     "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>3</v></c></row>"},
    {"UndefinedEntity",
     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>"},
    {"BrokenUtf8", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a\xC3(</t></is></c></row>"},
    {"RowOffTheGrid", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048577\"/>"},
    // A stray '<' before an end tag, in a row, a cell, an inline string and a run.
    {"StrayLessThanBeforeAnEndTag",
     "<row r=\"1\"><c r=\"A1\"><v>1</v></c><</row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"},
    {"StrayLessThanInACell", "<row r=\"1\"><c r=\"A1\"><v>1</v><</c></row>"},
    {"StrayLessThanInAnInlineString",
     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t><</is></c></row>"},
    {"StrayLessThanInARun",
     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t><</r></is></c></row>"},
    // Rows the sheet scanner reads itself.
    {"AttributesInAnyOrderAndEitherQuote",
     "<row spans='1:3' r='1' x14ac:dyDescent=\"0.25\"><c t='s' s=\"0\" r='A1'><v>0</v></c>"
     "<c s='1' r=\"B1\" cm=\"1\"><v>45000</v></c><c r='C1' t=\"str\" s='x\"y'><v>q</v></c>"
     "</row>"},
    {"FormulasKeepTheirCachedValue",
     "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:B1\" si=\"0\">SUM(B1:B2)&amp;\"x\"</f>"
     "<v>3</v></c><c r=\"B1\"><f si=\"0\" t=\"shared\"/><v>4</v></c><c r=\"C1\" t=\"str\">"
     "<f>\"&lt;\xC3\xA9&gt;\"</f><v>&lt;\xC3\xA9&gt;</v></c><c r=\"D1\"><f>1/0</f></c></row>"},
    {"RichRunsAndEmptyElements",
     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/><i/><sz val=\"11\"/><color "
     "rgb=\"FFFF0000\"/><rFont val=\"Calibri\"/><family val=\"2\"/></rPr><t "
     "xml:space=\"preserve\"> a </t></r><r><rPr/><t>b</t></r><r/></is></c><c r=\"B1\" "
     "t=\"inlineStr\"><is><t/></is></c><c r=\"C1\"><v/></c><c r=\"D1\" t=\"inlineStr\"><is/>"
     "</c><c r=\"E1\" t=\"str\"><v></v></c></row><row r=\"2\"/><row r=\"3\" spans=\"1:2\">"
     "</row><row r=\"4\"><c r=\"A4\"/></row>"},
    {"ReferencesAndWhiteSpaceBetweenTags",
     "\n  <row r=\"1\">\n <c r=\"A1\" t=\"inlineStr\">\r\n<is>\t<t>&#65;&#x42;&#X43;&#x1D11E;"
     "&quot;&apos;]x]]&#x7FFFFF;</t> </is> </c>\n</row >\n<row r=\"2\"><c r=\"A2\"><v> 7 </v >"
     "</c ></row>\n"},
    {"ValueAndInlineTextTogether",
     "<row r=\"1\"><c r=\"A1\"><v>1</v><v>2</v></c><c r=\"B1\" t=\"inlineStr\"><v>v</v>"
     "<is><t>t</t><r><t>u</t></r></is></c><c r=\"C1\" t=\"s\"><v>1</v><f>x</f></c></row>"},
    {"RowWithAnEmptyNumber", "<row r=\"\"><c r=\"A1\"><v>1</v></c></row>"},
    {"CellReferenceNotValid",
     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"2A\"><v>1</v></c></row>"},
    // Rows the scanner leaves to the tokenizer, alone or among rows it reads.
    {"PrefixedElements",
     "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row><row r=\"2\"><x:c "
     "r=\"A2\"><v>2</v></x:c></row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><x:is><t>a</t>"
     "</x:is></c></row><row r=\"4\"><c r=\"A4\"><v>4</v></c></row>"},
    {"CommentsAndProcessingInstructions",
     "<!-- a --><row r=\"1\"><!-- c --><c r=\"A1\"><v>1</v></c><?pi x?></row><row "
     "r=\"2\"><c r=\"A2\"><v>2<!--x-->3</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c>"
     "</row>"},
    {"CdataInValues",
     "<row r=\"1\"><c r=\"A1\"><v><![CDATA[5]]></v></c><c r=\"B1\"><f><![CDATA[1<2]]></f>"
     "<v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"},
    {"UnknownElements",
     "<row r=\"1\"><c r=\"A1\"><v>1</v><extLst><ext/></extLst></c></row><row r=\"2\"><c "
     "r=\"A2\" t=\"inlineStr\"><is><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh><t>x</t><phoneticPr "
     "fontId=\"1\"/></is></c></row><c r=\"B3\"><v>3</v></c><row r=\"4\"><c r=\"A4\"><t>t</t>"
     "<v>4</v></c><c r=\"B4\" t=\"inlineStr\"><is><r><rPr><vertAlign val=\"a\"/><c/>"
     "</rPr><t>y</t></r></is></c></row><row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><r>"
     "<rPr><b>z</b></rPr><t>w</t></r></is></c></row>"},
    {"AttributesWithSpacesOrReferences",
     "<row r = \"1\"><c r=\"A1\" s=\"&#49;\"><v>1</v></c></row><row r=\"2\"><c "
     "r=\"B2\" foo=\"a&amp;b\"><v>1</v></c><c\tr=\"C2\"\nt=\"inlineStr\"><is><t>c</t></is>"
     "</c></row><row r=\"3\"><c r=\"A3\" s=\"\xC3\xA9\"><v>3</v></c></row><row r=\"4\" "
     "a=\"1\tx\"><c r=\"A4\"><v>4</v></c></row>"},
    {"TextBetweenCells",
     "<row r=\"1\">x<c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\">y<v>2</v></c>"
     "</row>"},
    {"CarriageReturnInAValue",
     "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a\rb</v></c></row><row r=\"2\"><c r=\"A2\">"
     "<v>2</v></c></row>"},
    {"RepeatedAttribute", "<row r=\"1\"><c r=\"A1\" r=\"B1\"><v>1</v></c></row>"},
    {"ControlCharacter", "<row r=\"1\"><c r=\"A1\"><v>1\x01</v></c></row>"},
    {"CdataEndInText", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a]]>b</v></c></row>"},
    {"ReferenceNotValid", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&#xD800;</v></c></row>"},
    {"ReferenceNotClosed", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&amp</v></c></row>"},
    {"NonAsciiElementName", "<row r=\"1\"><c\xC3\xA9 r=\"A1\"><v>1</v></c\xC3\xA9></row>"},
    {"MismatchedEndTag", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></rov></row>"},
    {"UnfinishedRow", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\">"},
    {"ManyRowsLeftToTheTokenizer",
     [] {
         std::string rows;
         for (int r = 1; r <= 40; ++r)
             rows += "<row r=\"" + std::to_string(r) + "\"><!----><c><v>" + std::to_string(r) +
                     "</v></c></row><row r=\"" + std::to_string(r + 100) +
                     "\"><c><v>1</v></c></row>";
         return rows;
     }()},
};

class CraftedSheet : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedSheet, SameAsTheWorkbookInPiecesOfAnySize) {
    TempFolder tmp;
    const std::string path = tmp.file("a.xlsx");
    testing::write_zip(path, crafted_parts(GetParam().rows));
    expect_same(path, kPieces);
}

INSTANTIATE_TEST_SUITE_P(Sheets, CraftedSheet, ::testing::ValuesIn(kCrafted),
                         [](const auto& p) { return std::string(p.param.name); });

// A row longer than the scanner waits for whole is read by the tokenizer, as are the rows after
// it in the same chunk.
TEST(RowStream, ARowTooLongToWaitForIsStillRead) {
    std::string rows = "<row r=\"1\"><c><v>1</v></c></row><row r=\"2\">";
    const std::string text(40000, 'x');
    for (int c = 0; c < 30; ++c)
        rows += "<c t=\"inlineStr\"><is><t>" + text + std::to_string(c) + "</t></is></c>";
    rows += "</row><row r=\"3\"><c><v>3</v></c></row>";
    TempFolder tmp;
    const std::string path = tmp.file("a.xlsx");
    testing::write_zip(path, testing::one_sheet_parts(rows));
    expect_same(path, {0, 65536});
}

TEST(RowStream, SharedTextsTellTheirIndex) {
    TempFolder tmp;
    const std::string path = tmp.file("a.xlsx");
    testing::write_zip(path, crafted_parts(kCrafted[0].rows));
    std::vector<std::int64_t> shared;
    read_rows(
        path, [](const std::string&) { return true; },
        [&](const std::string&, const RowView& row) {
            for (std::int64_t c = 1; c <= 14; ++c) shared.push_back(row.cell(c).shared);
            return false;
        });
    EXPECT_EQ(shared,
              (std::vector<std::int64_t>{0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2}));
}

// Rows that go back after later ones were handed out: what was handed out stays, the rest comes
// sorted and merged, and only the rows after the last one handed out.
TEST(RowStream, RowsGoingBackAfterOthersWereHandedOut) {
    TempFolder tmp;
    const std::string path = tmp.file("a.xlsx");
    testing::write_zip(path,
                       testing::one_sheet_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                                                "<row r=\"4\"><c r=\"A4\"><v>4</v></c></row>"
                                                "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
                                                "<row r=\"1\"><c r=\"B1\"><v>9</v></c></row>"
                                                "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>"
                                                "<row r=\"4\"><c r=\"B4\"><v>8</v></c></row>"));
    for (const ParseMode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        WithMode with(mode);
        std::vector<std::string> seen;
        read_rows(
            path, [](const std::string&) { return true; },
            [&](const std::string&, const RowView& row) {
                std::string line = std::to_string(row.number()) + ":";
                for (std::int64_t c = 1; c <= 2; ++c)
                    line += " " + std::to_string(row.cell(c).integer);
                seen.push_back(line);
                return true;
            });
        EXPECT_EQ(seen, (std::vector<std::string>{"1: 1 0", "3: 3 0", "4: 4 8", "5: 5 0"}));
    }
}

// Rows written over and over at the same numbers, going back or not: the readers keep what the
// rows end up holding, not every cell and text written over, so that memory follows the sheet's
// content rather than the length of its XML. Measured as the heap the reading thread holds while
// the rows are handed out, and while a workbook read whole is open.
TEST(RowStream, RowsWrittenOverAndOverKeepOnlyTheirLastCells) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "measured through the GNU C library's allocator";
#else
    struct Case {
        const char* name;
        const char* unit;  // written kTimes
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"the same row again",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>texto</t></is></c><c r=\"B1\"><v>7</v>"
         "</c></row>",
         {"1 texto 7"}},
        {"back to the row before",
         "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>dos</t></is></c></row><row r=\"1\"><c "
         "r=\"B1\"><v>1</v></c><c r=\"A1\" t=\"inlineStr\"><is><t>uno</t></is></c></row>",
         {"1 uno 1", "2 dos 0"}},
    };
    constexpr int kTimes = 300000;
    // Written over, the cells and texts would take several times this.
    constexpr std::size_t kBound = 3u << 20;
    auto heap = [] { return mallinfo2().uordblks; };
    auto line = [](std::int64_t row, const std::string& a, std::int64_t b) {
        return std::to_string(row) + " " + a + " " + std::to_string(b);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const std::string path = tmp.file("a.xlsx");
        {
            std::string rows;
            for (int i = 0; i < kTimes; ++i) rows += c.unit;
            testing::write_zip(path, testing::one_sheet_parts(rows));
        }
        for (const ParseMode& mode : kModes) {
            if (mode.block_cells != 0) continue;
            SCOPED_TRACE(mode.name);
            WithMode with(mode);
            std::vector<std::string> seen;
            const std::size_t before = heap();
            std::size_t most = before;
            read_rows(
                path, [](const std::string&) { return true; },
                [&](const std::string&, const RowView& row) {
                    most = std::max(most, heap());
                    seen.push_back(
                        line(row.number(), std::string(row.cell(1).text), row.cell(2).integer));
                    return true;
                });
            EXPECT_EQ(seen, c.rows);
            EXPECT_LT(most - before, kBound);
        }
        const std::size_t before = heap();
        const auto book = Workbook::open(path);
        EXPECT_LT(heap() - before, kBound) << "whole workbook";
        const Sheet& sheet = book->sheet(0);
        std::vector<std::string> whole;
        for (std::int64_t r = 1; r <= sheet.max_row(); ++r)
            whole.push_back(line(r, sheet.cell(r, 1).text, sheet.cell(r, 2).integer));
        EXPECT_EQ(whole, c.rows);
    }
#endif
}

// ---- Stopping and choosing sheets ---------------------------------------------------------------

// Two sheets: "Mala", whose XML breaks in its third row, then "Buena" with three rows.
std::string two_sheets(const TempFolder& tmp) {
    auto parts = testing::one_sheet_parts("");
    const std::string rel = testing::kRel;
    parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + testing::kMain +
                               "\" xmlns:r=\"" + rel +
                               "\"><sheets><sheet name=\"Mala\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "<sheet name=\"Buena\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                               "</workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
        rel + "/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>";
    parts["xl/worksheets/sheet1.xml"] = testing::sheet_xml(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c>"
        "</row><row r=\"3\"><c r=\"A3\"><v>3</v></c><c>");
    parts["xl/worksheets/sheet2.xml"] = testing::sheet_xml(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>");
    const std::string path = tmp.file("dos.xlsx");
    testing::write_zip(path, parts);
    return path;
}

class RowStreamModes : public ::testing::TestWithParam<ParseMode> {
    WithMode with_{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Modes, RowStreamModes, ::testing::ValuesIn(kModes), [](const auto& p) {
    std::string name;
    for (const char* c = p.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

TEST_P(RowStreamModes, ARefusedSheetIsNotRead) {
    TempFolder tmp;
    const std::string path = two_sheets(tmp);
    std::vector<std::string> asked;
    const Outcome only_good = by_rows(path, [&](const std::string& sheet) {
        asked.push_back(sheet);
        return sheet == "Buena";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"Mala", "Buena"}));
    EXPECT_EQ(only_good.error, "");
    EXPECT_EQ(only_good.rows.size(), 3u);
    // Accepted, the damaged sheet fails as the whole workbook does, its complete rows handed out.
    const Outcome all = by_rows(path);
    EXPECT_EQ(all.error, by_workbook(path).error);
    EXPECT_NE(all.error, "");
    EXPECT_EQ(all.rows.size(), 2u);
}

// When the system gives no thread for the parsing, the sheets are parsed on the reading thread:
// the same rows, not the system's English "Resource temporarily unavailable".
TEST(RowStream, WithoutAThreadTheReadRunsOnTheCallingOne) {
    TempFolder tmp;
    const std::string path = two_sheets(tmp);
    WithMode with(kModes[3]);
    quorvi::testing::NoNewThreads none;
    const Outcome streamed =
        by_rows(path, [](const std::string& sheet) { return sheet == "Buena"; });
    EXPECT_EQ(streamed.error, "");
    EXPECT_EQ(streamed.rows.size(), 3u);
}

// A sheet is offered after the rows of the one before it were handed out, as readers that keep
// per-sheet state expect.
TEST_P(RowStreamModes, EachSheetIsOfferedAfterTheRowsBeforeIt) {
    TempFolder tmp;
    const std::string path = tmp.file("tres.xlsx");
    {
        quorvi::testing::WorkbookWriter wb(path);
        for (const char* name : {"Uno", "Dos", "Tres"}) {
            auto sheet = wb.add_sheet(name);
            for (int r = 1; r <= 3000; ++r) sheet.number(r, 1, r);
        }
    }
    std::vector<std::string> seen;
    EXPECT_TRUE(read_rows(
        path,
        [&](const std::string& sheet) {
            seen.push_back("? " + sheet);
            return sheet != "Dos";
        },
        [&](const std::string& sheet, const RowView& row) {
            if (row.number() == 1 || row.number() == 3000)
                seen.push_back(sheet + " " + std::to_string(row.number()));
            return true;
        }));
    EXPECT_EQ(seen, (std::vector<std::string>{"? Uno", "Uno 1", "Uno 3000", "? Dos", "? Tres",
                                              "Tres 1", "Tres 3000"}));
}

TEST_P(RowStreamModes, AHandlerThatStopsEndsTheRead) {
    TempFolder tmp;
    const std::string path = two_sheets(tmp);
    int calls = 0;
    const bool finished = read_rows(
        path, [](const std::string& sheet) { return sheet == "Buena"; },
        [&](const std::string&, const RowView&) { return ++calls < 2; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(read_rows(
        path, [](const std::string& sheet) { return sheet == "Buena"; },
        [](const std::string&, const RowView&) { return true; }));
}

// ---- A large sheet ------------------------------------------------------------------------------

// Rows enough for the parse thread to run many blocks ahead of a handler that stops or fails.
std::string many_rows(const TempFolder& tmp, int rows) {
    const std::string path = tmp.file("muchas.xlsx");
    quorvi::testing::WorkbookWriter wb(path);
    auto sheet = wb.add_sheet("Uno");
    for (int r = 1; r <= rows; ++r) sheet.text(r, 1, "FILA " + std::to_string(r)).number(r, 2, r);
    return path;
}

TEST_P(RowStreamModes, AHandlerStoppingOrFailingEarlyInALargeSheet) {
    TempFolder tmp;
    const std::string path = many_rows(tmp, 30000);
    const auto every = [](const std::string&) { return true; };
    int calls = 0;
    EXPECT_FALSE(read_rows(path, every, [&](const std::string&, const RowView& row) {
        EXPECT_EQ(row.number(), ++calls);
        return calls < 10;
    }));
    EXPECT_EQ(calls, 10);
    calls = 0;
    EXPECT_THROW(read_rows(path, every,
                           [&](const std::string&, const RowView&) -> bool {
                               if (++calls == 5) throw std::length_error("Demasiadas filas");
                               return true;
                           }),
                 std::length_error);
    EXPECT_EQ(calls, 5);
    calls = 0;
    EXPECT_TRUE(read_rows(path, every, [&](const std::string&, const RowView& row) {
        EXPECT_EQ(row.cell(2).integer, ++calls);
        return true;
    }));
    EXPECT_EQ(calls, 30000);
}

// Megabytes of sheet XML: inflated in many chunks, by a second thread or by the reading one.
TEST(RowStream, LargeSheetSameWithAndWithoutTheInflatingThread) {
    TempFolder tmp;
    const std::string path = tmp.file("grande.xlsx");
    {
        quorvi::testing::WorkbookWriter wb(path);
        auto first = wb.add_sheet("Uno");
        auto second = wb.add_sheet("Dos");
        for (int r = 1; r <= 20000; ++r) {
            first.text(r, 1, "NOMBRE " + std::to_string(r % 700))
                .text(r, 2, "\xC3\x91" + std::to_string(r))
                .number(r, 3, r * 1.25)
                .number(r, 4, r)
                .date(r, 5, {2025, 1 + r % 12, 1 + r % 28});
            if (r % 10 == 0) second.number(r, 7, -r);
        }
    }
    ASSERT_GT(std::filesystem::file_size(path), 200000u);
    auto& settings = detail::read_settings();
    const bool before = settings.inflate_thread;
    for (const bool thread : {true, false}) {
        SCOPED_TRACE(thread ? "second thread" : "one thread");
        settings.inflate_thread = thread;
        expect_same(path);
    }
    settings.inflate_thread = before;
}

}  // namespace
}  // namespace quorvi::xlsx
