// Hostile workbooks, made at test time: each is refused with a message or read, by the workbook
// reader and by both sheet readers, in a child whose peak resident memory is measured. The zip
// bombs, DTDs and out-of-grid cells themselves are covered one by one in the reader's own tests;
// here every case also has to stay within a memory bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "fuzz_support.h"
#include "import/import.h"
#include "raw_zip.h"
#include "temp_base_dir.h"
#include "xlsx/xlsx.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using fuzz::Parts;
using testing::Child;
using testing::stored_entry;
using testing::ZipEntry;

// Generous: the reader streams every part and keeps only the cells, so none of these should come
// near it even with the sanitizers' own memory counted.
constexpr long kPeakBoundKb = 512 * 1024;

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* kPkg = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string root_rels() {
    return std::string("<Relationships xmlns=\"") + kPkg + "\"><Relationship Id=\"rId1\" Type=\"" +
           kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

// The parts of a workbook with the given sheets (name, sheet XML) and optional shared strings.
std::vector<ZipEntry> workbook(const std::vector<std::pair<std::string, std::string>>& sheets,
                               const std::string& shared_strings = {}) {
    std::string book =
        std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets>";
    std::string rels = std::string("<Relationships xmlns=\"") + kPkg + "\">";
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        book +=
            "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel +
                "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        entries.push_back(stored_entry("xl/worksheets/sheet" + n + ".xml", sheets[i].second));
    }
    book += "</sheets></workbook>";
    if (!shared_strings.empty()) {
        rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRel +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        entries.push_back(stored_entry("xl/sharedStrings.xml", shared_strings));
    }
    rels += "</Relationships>";
    entries.push_back(stored_entry("_rels/.rels", root_rels()));
    entries.push_back(stored_entry("xl/workbook.xml", book));
    entries.push_back(stored_entry("xl/_rels/workbook.xml.rels", rels));
    return entries;
}

std::string sheet(const std::string& rows, const std::string& before_data = {}) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
           "\">" + before_data + "<sheetData>" + rows + "</sheetData></worksheet>";
}

std::string sst(const std::string& items, const char* encoding = "UTF-8") {
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?><sst xmlns=\"" +
           kMain + "\">" + items + "</sst>";
}

// A sheet part that inflates to `mebibytes` MiB of blanks inside its sheet data after three
// cells.
ZipEntry blank_bomb(std::uint32_t mebibytes, bool honest_size) {
    const std::string head = std::string("<worksheet xmlns=\"") + kMain +
                             "\"><sheetData><row r=\"12\"><c r=\"A12\" t=\"inlineStr\"><is><t>ANA"
                             "</t></is></c><c r=\"B12\" t=\"inlineStr\"><is><t>V123456789</t>"
                             "</is></c><c r=\"E12\"><v>1500</v></c></row>";
    return testing::blank_bomb("xl/worksheets/sheet1.xml", head, "</sheetData></worksheet>",
                               mebibytes, honest_size);
}

std::vector<ZipEntry> bomb_workbook(std::uint32_t mebibytes, bool honest_size) {
    auto entries = workbook({{"15-03-2025", sheet("")}});
    entries.front() = blank_bomb(mebibytes, honest_size);
    return entries;
}

const std::string kLaughs =
    "<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>";

std::vector<ZipEntry> ten_thousand_sheets() {
    std::vector<std::pair<std::string, std::string>> sheets;
    for (int i = 0; i < 10000; ++i)
        sheets.emplace_back(
            "H" + std::to_string(i),
            sheet("<row r=\"10\"><c r=\"B10\" t=\"inlineStr\"><is><t>E" + std::to_string(i) +
                  "</t></is></c><c r=\"C10\" t=\"inlineStr\">"
                  "<is><t>J123456789</t></is></c><c r=\"H10\"><v>100</v></c>"
                  "</row>"));
    return workbook(sheets);
}

enum class Reader { Workbook, Medicos, Empresas };

struct HostileCase {
    const char* name;
    std::function<std::vector<ZipEntry>()> make;
    const char* refused;  // a part of the refusal's message, or nullptr when it must be read
    const char* read;     // what a read must report (see run_reader), when it must be read
};

const std::string kLong(12u << 20, 'x');

const std::vector<HostileCase> kCases = {
    {"BombWithinTheBounds", [] { return bomb_workbook(400, true); }, nullptr, "sheets=1 rows=12"},
    {"BombBeyondTheBounds", [] { return bomb_workbook(2047, true); }, "1 GiB", nullptr},
    {"BombThatHidesItsSize", [] { return bomb_workbook(2047, false); }, "mas bytes", nullptr},
    {"NestedEntitiesInSharedStrings",
     [] {
         return workbook({{"15-03-2025", sheet("")}},
                         "<?xml version=\"1.0\"?>" + kLaughs + "<sst><si><t>&lol9;</t></si></sst>");
     },
     "DTD", nullptr},
    {"MillionRowDimensionWithThreeCells",
     [] {
         return workbook(
             {{"15-03-2025", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c "
                                   "r=\"B2\"><v>2</v></c></row><row r=\"3\"><c r=\"C3\"><v>3</v>"
                                   "</c></row>",
                                   "<dimension ref=\"A1:XFD1048576\"/>")}});
     },
     nullptr, "sheets=1 rows=3"},
    {"ThreeCellsTheLastOnTheLastRow",
     [] {
         return workbook(
             {{"15-03-2025", sheet("<row r=\"12\"><c r=\"A12\" t=\"inlineStr\"><is><t>ANA</t></is>"
                                   "</c><c r=\"E12\"><v>10</v></c></row><row r=\"1048576\"><c "
                                   "r=\"XFD1048576\"><v>3</v></c></row>",
                                   "<dimension ref=\"A1:XFD1048576\"/>")}});
     },
     nullptr, "sheets=1 rows=1048576"},
    {"TenThousandSheets", ten_thousand_sheets, nullptr, "sheets=10000 rows=10"},
    {"VeryLongSharedString",
     [] {
         return workbook({{"15-03-2025", sheet("<row r=\"12\"><c r=\"A12\" t=\"s\"><v>0</v></c>"
                                               "<c r=\"E12\"><v>10</v></c></row>")}},
                         sst("<si><t>" + kLong + "</t></si>"));
     },
     nullptr, "sheets=1 rows=12"},
    {"VeryLongInlineStrings",
     [] {
         std::string rows;
         for (int r = 12; r < 16; ++r)
             rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                     "\" t=\"inlineStr\"><is><t>" + kLong + "</t></is></c><c r=\"E" +
                     std::to_string(r) + "\"><v>10</v></c></row>";
         return workbook({{"15-03-2025", sheet(rows)}});
     },
     nullptr, "sheets=1 rows=15"},
    {"FortyMebibyteSharedString",
     [] {
         return workbook({{"15-03-2025", sheet("")}},
                         sst("<si><t>" + std::string(40u << 20, 'y') + "</t></si>"));
     },
     nullptr, "sheets=1 rows=0"},
    {"InvalidUtf8InSharedStrings",
     [] {
         return workbook({{"15-03-2025", sheet("")}}, sst("<si><t>A\xFF\xFE"
                                                          "B</t></si>"));
     },
     "mal formado", nullptr},
    {"OverlongUtf8InSharedStrings",
     [] {
         return workbook({{"15-03-2025", sheet("")}}, sst("<si><t>A\xC0\x80</t></si>"));
     },
     "mal formado", nullptr},
    {"SurrogateInSharedStrings",
     [] {
         return workbook({{"15-03-2025", sheet("")}}, sst("<si><t>\xED\xA0\x80</t></si>"));
     },
     "mal formado", nullptr},
    {"TruncatedUtf8AtTheEndOfSharedStrings",
     [] {
         return workbook({{"15-03-2025", sheet("")}}, sst("<si><t>\xE2\x82</t></si>"));
     },
     "mal formado", nullptr},
    {"Latin1SharedStringsDeclaredSo",
     [] {
         return workbook({{"15-03-2025", sheet("<row r=\"12\"><c r=\"A12\" t=\"s\"><v>0</v></c>"
                                               "<c r=\"E12\"><v>10</v></c></row>")}},
                         sst("<si><t>Pe\xF1"
                             "a</t></si>",
                             "ISO-8859-1"));
     },
     nullptr, "sheets=1 rows=12"},
};

// Reads the file; gives "sheets=N rows=M" (the largest last row) or "err <message>".
std::string run_reader(Reader reader, const std::string& path) {
    try {
        switch (reader) {
            case Reader::Workbook: {
                const auto book = xlsx::Workbook::open(path);
                std::int64_t rows = 0;
                for (std::size_t i = 0; i < book->sheet_count(); ++i) {
                    const xlsx::Sheet& s = book->sheet(i);
                    rows = std::max(rows, s.max_row());
                    // The cells the readers look at, on every row.
                    for (std::int64_t r = 1; r <= s.max_row(); ++r)
                        for (std::int64_t c : {1, 2, 3, 5, 8}) (void)s.cell(r, c);
                }
                return "sheets=" + std::to_string(book->sheet_count()) +
                       " rows=" + std::to_string(rows);
            }
            case Reader::Medicos: {
                std::size_t n = 0;
                leer_medicos(path, [&](const PreviewRecord&, std::int64_t) { ++n; });
                return "records=" + std::to_string(n);
            }
            case Reader::Empresas: {
                std::size_t n = 0;
                leer_empresas(path, 0, [&](const PreviewRecord&, std::int64_t) { ++n; });
                return "records=" + std::to_string(n);
            }
        }
    } catch (const std::exception& e) {
        return std::string("err ") + e.what();
    }
    return "err ?";
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, RefusedOrReadWithinTheMemoryBound) {
    quorvi::testing::TempDir dir;
    const std::string path = (dir.path() / "libro.xlsx").string();
    {
        const std::string bytes = testing::raw_zip(GetParam().make());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    set_base_dir(dir.path());
    init_db();

    for (Reader reader : {Reader::Workbook, Reader::Medicos, Reader::Empresas}) {
        const char* reader_name = reader == Reader::Workbook  ? "workbook"
                                  : reader == Reader::Medicos ? "medicos"
                                                              : "empresas";
        Child child([&](int fd) {
            testing::send_text(fd, run_reader(reader, path));
            return 0;
        });
        const std::string got = child.read_all(300000);
        int status = 0;
        ASSERT_TRUE(child.wait_for(300000, status)) << reader_name << " did not end";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << reader_name << " crashed: status " << status;
        std::printf("[ bound ] %-36s %-8s peak %6ld MB  %s\n", GetParam().name, reader_name,
                    child.peak_kb() / 1024, got.substr(0, 90).c_str());
        EXPECT_LT(child.peak_kb(), kPeakBoundKb) << reader_name;
        if (GetParam().refused) {
            EXPECT_EQ(got.rfind("err ", 0), 0u) << reader_name << ": " << got;
            EXPECT_NE(got.find(GetParam().refused), std::string::npos)
                << reader_name << ": " << got;
        } else if (reader == Reader::Workbook) {
            EXPECT_EQ(got, GetParam().read);
        } else {
            EXPECT_EQ(got.rfind("records=", 0), 0u) << reader_name << ": " << got;
        }
    }
    set_base_dir({});
}

INSTANTIATE_TEST_SUITE_P(Workbooks, Hostile, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quorvi
