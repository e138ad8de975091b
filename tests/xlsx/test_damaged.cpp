// Damaged and hostile inputs: each one ends in a std::runtime_error whose message says what is
// wrong with the file, quickly and without holding much in memory.

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raw_zip.h"
#include "xlsx/archive.h"
#include "xlsx/row_stream.h"
#include "xlsx/xlsx.h"
#include "xlsx_test_support.h"

namespace quorvi::xlsx {
namespace {

using quorvi::testing::blank_bomb;
using quorvi::testing::raw_zip;
using quorvi::testing::stored_entry;
using quorvi::testing::ZipEntry;
using testing::one_sheet_parts;
using testing::sheet_xml;
using testing::TempFolder;
using testing::write_bytes;
using testing::write_zip;

// ---- Zip bombs ---------------------------------------------------------------------------------

// A workbook whose sheet part inflates to `mebibytes` MiB of blanks inside its sheet data.
void write_bomb(const std::string& path, std::uint32_t mebibytes, bool honest_size) {
    std::vector<ZipEntry> entries;
    for (const auto& [name, text] : one_sheet_parts(""))
        if (name != "xl/worksheets/sheet1.xml") entries.push_back(stored_entry(name, text));
    entries.push_back(
        blank_bomb("xl/worksheets/sheet1.xml",
                   std::string("<worksheet xmlns=\"") + testing::kMain + "\"><sheetData>",
                   "</sheetData></worksheet>", mebibytes, honest_size));
    write_bytes(path, raw_zip(entries));
}

// ---- Valid workbooks to damage -----------------------------------------------------------------

void write_real_workbook(const std::string& path) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    for (int r = 0; r < 2000; ++r) {
        worksheet_write_string(ws, r, 0, ("Nombre " + std::to_string(r)).c_str(), nullptr);
        worksheet_write_number(ws, r, 1, r * 1.5, nullptr);
    }
    workbook_close(wb);
}

std::map<std::string, std::string> with_part(const std::string& name, const std::string& text) {
    auto parts = one_sheet_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    parts[name] = text;
    return parts;
}

std::map<std::string, std::string> with_rows(const std::string& rows) {
    return one_sheet_parts(rows);
}

const std::string kLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>";

struct DamagedCase {
    const char* name;
    // Makes the damaged input in the folder and returns the path to open.
    std::function<std::string(const TempFolder&)> make;
    const char* message;  // a part of the expected message
};

const std::vector<DamagedCase> kDamaged = {
    {"NotAZip",
     [](const TempFolder& t) {
         write_bytes(t.file("a.xlsx"), "Nombre;RIF;Monto\nJuan;V123;100\n");
         return t.file("a.xlsx");
     },
     "no es un archivo zip"},
    {"EmptyFile",
     [](const TempFolder& t) {
         write_bytes(t.file("a.xlsx"), "");
         return t.file("a.xlsx");
     },
     "vacio"},
    {"MissingFile", [](const TempFolder& t) { return t.file("no_esta.xlsx"); }, "no existe"},
    {"Folder", [](const TempFolder& t) { return t.path(); }, "carpeta"},
    {"OldXls",
     [](const TempFolder& t) {
         std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
         ole.resize(4096, '\0');
         write_bytes(t.file("a.xls"), ole);
         return t.file("a.xls");
     },
     ".xls"},
    {"TruncatedZip",
     [](const TempFolder& t) {
         write_real_workbook(t.file("a.xlsx"));
         const std::string bytes = testing::read_bytes(t.file("a.xlsx"));
         write_bytes(t.file("a.xlsx"), bytes.substr(0, bytes.size() * 2 / 3));
         return t.file("a.xlsx");
     },
     "incompleto"},
    {"CorruptedSheetData",
     [](const TempFolder& t) {
         write_real_workbook(t.file("a.xlsx"));
         std::string bytes = testing::read_bytes(t.file("a.xlsx"));
         // Overwrite the middle of the sheet's deflated data, past its local header.
         const std::size_t at = bytes.find("xl/worksheets/sheet1.xml");
         for (std::size_t i = at + 200; i < at + 400; ++i) bytes[i] = static_cast<char>(i * 7);
         write_bytes(t.file("a.xlsx"), bytes);
         return t.file("a.xlsx");
     },
     "dañado"},
    {"ZipWithoutWorkbook",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), {{"notas.txt", "hola"}});
         return t.file("a.xlsx");
     },
     "no contiene un libro de Excel"},
    {"WordDocument",
     [](const TempFolder& t) {
         write_zip(t.file("a.docx"),
                   {{"_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas."
                     "openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                     "Target=\"word/document.xml\"/></Relationships>"},
                    {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"}});
         return t.file("a.docx");
     },
     "no contiene un libro de Excel"},
    {"BombWithHonestSize",
     [](const TempFolder& t) {
         write_bomb(t.file("a.xlsx"), 2047, true);
         return t.file("a.xlsx");
     },
     "mas de 1 GiB"},
    {"BombThatHidesItsSize",
     [](const TempFolder& t) {
         write_bomb(t.file("a.xlsx"), 2047, false);
         return t.file("a.xlsx");
     },
     "mas bytes de los que declara"},
    {"NestedEntitiesInSheet",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"),
                   with_part("xl/worksheets/sheet1.xml",
                             kLaughs + "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
                                       "t=\"inlineStr\"><is><t>&lol9;</t></is></c></row>"
                                       "</sheetData></worksheet>"));
         return t.file("a.xlsx");
     },
     "DTD"},
    {"ExternalEntityInWorkbook",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"),
                   with_part("xl/workbook.xml",
                             "<!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                             "<workbook xmlns:r=\"r\"><sheets><sheet name=\"&x;\" r:id=\"rId1\"/>"
                             "</sheets></workbook>"));
         return t.file("a.xlsx");
     },
     "DTD"},
    {"MalformedSheet",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"),
                   with_part("xl/worksheets/sheet1.xml",
                             sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")));
         return t.file("a.xlsx");
     },
     "mal formado"},
    {"UndefinedEntity",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"),
                   with_rows("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&nbsp;</v></c></row>"));
         return t.file("a.xlsx");
     },
     "mal formado"},
    {"EmptySheetPart",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), with_part("xl/worksheets/sheet1.xml", ""));
         return t.file("a.xlsx");
     },
     "mal formado"},
    {"MalformedStyles",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), with_part("xl/styles.xml", "<styleSheet><cellXfs>"));
         return t.file("a.xlsx");
     },
     "xl/styles.xml"},
    {"MissingSheetPart",
     [](const TempFolder& t) {
         auto parts = with_rows("");
         parts.erase("xl/worksheets/sheet1.xml");
         write_zip(t.file("a.xlsx"), parts);
         return t.file("a.xlsx");
     },
     "falta la parte xl/worksheets/sheet1.xml"},
    {"SheetWithoutRelationship",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"),
                   with_part("xl/workbook.xml",
                             std::string("<workbook xmlns:r=\"") + testing::kRel +
                                 "\"><sheets><sheet name=\"Hoja1\" r:id=\"rId9\"/></sheets>"
                                 "</workbook>"));
         return t.file("a.xlsx");
     },
     "'Hoja1'"},
    {"MissingWorkbookRelationships",
     [](const TempFolder& t) {
         auto parts = with_rows("");
         parts.erase("xl/_rels/workbook.xml.rels");
         write_zip(t.file("a.xlsx"), parts);
         return t.file("a.xlsx");
     },
     "falta la parte xl/_rels/workbook.xml.rels"},
    {"RowBeyondTheGrid",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), with_rows("<row r=\"1048577\"><c><v>1</v></c></row>"));
         return t.file("a.xlsx");
     },
     "fuera de los limites"},
    {"CellBeyondTheLastRow",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), with_rows("<row><c r=\"A1048577\"><v>1</v></c></row>"));
         return t.file("a.xlsx");
     },
     "A1048577"},
    {"CellBeyondTheLastColumn",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), with_rows("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"));
         return t.file("a.xlsx");
     },
     "XFE1"},
    {"HugeCellReference",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"),
                   with_rows("<row><c r=\"ZZZZZZZZZZZZ99999999999999999999\"><v>1</v></c></row>"));
         return t.file("a.xlsx");
     },
     "fuera de los limites"},
    {"MalformedCellReference",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), with_rows("<row><c r=\"1A\"><v>1</v></c></row>"));
         return t.file("a.xlsx");
     },
     "referencia de celda no valida"},
    {"TooManyCellsInARow",
     [](const TempFolder& t) {
         std::string row = "<row r=\"1\">";
         for (int i = 0; i <= 16384; ++i) row += "<c><v>1</v></c>";
         write_zip(t.file("a.xlsx"), with_rows(row + "</row>"));
         return t.file("a.xlsx");
     },
     "16.384 columnas"},
    {"SharedStringThatDoesNotExist",
     [](const TempFolder& t) {
         write_zip(t.file("a.xlsx"), with_rows("<row><c r=\"B2\" t=\"s\"><v>5</v></c></row>"));
         return t.file("a.xlsx");
     },
     "B2"},
    {"EndlessComment",
     [](const TempFolder& t) {
         // Stored, not deflated: deflating it would cost more time than reading it.
         std::vector<ZipEntry> entries;
         for (const auto& [name, text] :
              with_part("xl/worksheets/sheet1.xml",
                        "<worksheet><!--" + std::string(24u << 20, 'a') + "--></worksheet>"))
             entries.push_back(stored_entry(name, text));
         write_bytes(t.file("a.xlsx"), raw_zip(entries));
         return t.file("a.xlsx");
     },
     "demasiado largo"},
};

class DamagedInput : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedInput, EndsInAPlainMessage) {
    TempFolder tmp;
    const std::string path = GetParam().make(tmp);
    std::string message;
    try {
        Workbook::open(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        message = e.what();
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    }
    // Read row by row, the same file ends in the same message, also with large parts inflated by
    // a second thread.
    auto& settings = detail::read_settings();
    const bool before = settings.inflate_thread;
    for (const bool thread : {false, true}) {
        settings.inflate_thread = thread;
        try {
            read_rows(
                path, [](const std::string&) { return true; },
                [](const std::string&, const RowView&) { return true; });
            ADD_FAILURE() << "no exception reading rows";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message) << (thread ? "second thread" : "one thread");
        }
    }
    settings.inflate_thread = before;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedInput, ::testing::ValuesIn(kDamaged),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quorvi::xlsx
