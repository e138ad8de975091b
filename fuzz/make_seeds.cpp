// Writes the seed corpora of the fuzz targets into the folder given first:
//   xlsx/, medicos/, empresas/  small workbooks in both sheet layouts, as .xlsx files and in the
//                               parts form (fuzz_support.h); every workbook named after the folder
//                               on the command line is added to all three the same two ways
//   monto/                      amount texts and double bit patterns
//   declaracion/                a few byte strings for the declaration builder
// Usage: fuzz_make_seeds OUT_DIR [WORKBOOK.xlsx ...]

#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;
using quorvi::fuzz::Parts;

namespace {

// Binary mode and the explicit size keep CR LF pairs and zero bytes as they are, which the text
// and UTF-16 seeds depend on. An existing file of the same name is replaced.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parts the reader looks at; the theme, content types and document properties only make
// inputs larger.
bool wanted(const std::string& name) {
    // rfind with position 0 can match only at the start, so it is a prefix test; "theme" is
    // dropped wherever it stands in the name.
    return name.rfind("docProps/", 0) != 0 && name.find("theme") == std::string::npos &&
           name != "[Content_Types].xml";
}

// Unpacks the wanted entries in archive order, which format_parts then keeps. An archive that does
// not open gives no parts, and an entry that does not open is left out, so a damaged workbook on
// the command line does not stop the run.
Parts parts_of(const fs::path& xlsx) {
    Parts parts;
    int err = 0;
    zip_t* z = zip_open(xlsx.c_str(), ZIP_RDONLY, &err);
    if (!z) return parts;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (!wanted(name)) continue;
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f) continue;
        std::string content;
        char buf[8192];
        zip_int64_t got;
        // zip_fread returns 0 at the end and -1 on an error. Both end the loop, and what was read
        // until then is kept.
        while ((got = zip_fread(f, buf, sizeof buf)) > 0)
            content.append(buf, static_cast<std::size_t>(got));
        zip_fclose(f);
        parts.emplace_back(name, std::move(content));
    }
    zip_close(z);
    return parts;
}

// Adds a workbook to a corpus folder as it is and in the parts form.
void add_workbook(const fs::path& dir, const std::string& stem, const fs::path& xlsx) {
    // Both files share the stem and differ in the extension. The first reaches the readers as a
    // zip, byte for byte; the second is packed again by write_workbook, so changes to its XML
    // still arrive with correct checksums.
    write_file(dir / (stem + ".xlsx"), read_file(xlsx));
    write_file(dir / (stem + ".parts"), quorvi::fuzz::format_parts(parts_of(xlsx)));
}

// libxlsxwriter counts rows and columns from 0, so row 10 here is sheet row 11, the headings, and
// the data starts in sheet row 12. That is the first data row the doctors' target passes to
// checked_skips; moving the rows here would take the seed out of the layout.
void write_medicos(const fs::path& path) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    // Two sheet names are dates, one of them with single digits and a trailing blank, and the
    // third is not a date. All three sheets get the same rows, so only the name sets them apart.
    for (const char* name : {"15-01-2025", "3-2-2025 ", "Resumen"}) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, name);
        worksheet_write_string(ws, 0, 0, "BANCO NACIONAL DE CREDITO", nullptr);
        worksheet_write_string(ws, 10, 0, "BENEFICIARIO", nullptr);
        worksheet_write_string(ws, 10, 1, "RIF", nullptr);
        worksheet_write_string(ws, 10, 4, "MONTO", nullptr);
        // The three people differ in form: a padded name with a lower-case RIF and a formatted
        // number, a row without a RIF and with a plain number, and a dotted RIF with the amount as
        // padded text.
        worksheet_write_string(ws, 11, 0, "  Maria Pérez ", nullptr);
        worksheet_write_string(ws, 11, 1, "v-12345678-9", nullptr);
        worksheet_write_number(ws, 11, 4, 15000.5, money);
        worksheet_write_string(ws, 12, 0, "JOSE GONZALEZ", nullptr);
        worksheet_write_number(ws, 12, 4, 2500, nullptr);
        worksheet_write_string(ws, 13, 0, "Ana Ruiz", nullptr);
        worksheet_write_string(ws, 13, 1, "E.87654321.0", nullptr);
        worksheet_write_string(ws, 13, 4, " 1234.56 ", nullptr);
        worksheet_write_string(ws, 14, 0, "TOTAL", nullptr);
        // The library does not calculate formulas, so the result to store is passed along: 15000.5
        // + 2500 + 1234.56 = 18735.06. A reader that takes stored values sees that number in the
        // TOTAL row.
        worksheet_write_formula_num(ws, 14, 4, "=SUM(E12:E14)", nullptr, 18735.06);
    }
    // Closing is what writes the file and frees the workbook with its formats, so it has to come
    // before add_workbook reads the path.
    workbook_close(wb);
}

// Counted from 0 again: the heading is in sheet row 9 and the three invoices are in rows 10 to 12,
// which agrees with the 10 that the companies' target gives checked_skips.
void write_empresas(const fs::path& path) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Facturas");
    worksheet_write_string(ws, 8, 1, "PROVEEDOR", nullptr);
    // The second name needs escaping in XML, so the reader has to turn the entities back into "&",
    // "<" and ">". The RIFs below come with hyphens, with blanks and a lower-case letter, and with
    // no separators.
    const char* names[] = {"Suministros C.A.", "SERVICIOS & CIA <2>", "Ferreteria"};
    const char* rifs[] = {"J-30123456-7", "j 40123456 1", "G200000001"};
    for (int i = 0; i < 3; ++i) {
        const int r = 9 + i;
        worksheet_write_string(ws, r, 1, names[i], nullptr);
        worksheet_write_string(ws, r, 2, rifs[i], nullptr);
        // The invoice is a number cell, 1001 to 1003, and the control a text cell, "00-500" to
        // "00-502", so both cell kinds pass through the identifier columns.
        worksheet_write_number(ws, r, 3, 1001 + i, nullptr);
        worksheet_write_string(ws, r, 4, ("00-" + std::to_string(500 + i)).c_str(), nullptr);
        lxw_datetime dt = {2025, 3, 10 + i, 0, 0, 0};
        // The first two rows hold real date cells, 10 and 11 March 2025; the last holds its date
        // as ISO text.
        if (i == 2)
            worksheet_write_string(ws, r, 5, "2025-03-12", nullptr);
        else
            worksheet_write_datetime(ws, r, 5, &dt, date);
        // The middle amount is text; the others are the numbers 10000 and 10000.5.
        if (i == 1)
            worksheet_write_string(ws, r, 7, "3400.75", nullptr);
        else
            worksheet_write_number(ws, r, 7, 10000.0 + i * 0.25, nullptr);
    }
    workbook_close(wb);
}

// Workbooks in the parts form whose XML uses what the writers above never write: comments,
// processing instructions, CDATA (with CR LF inside), single-quoted attributes, namespace
// prefixes, entity and character references of every length, empty elements, a cell far below the
// others (a sparse sheet), dates of every form; the second has a DOCTYPE in a sheet, the third uses
// the 1904 date system and the fourth has a DOCTYPE in the workbook part.
std::vector<std::string> xml_form_seeds() {
    const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel_ns =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string root_rels = "<Relationships xmlns=\"" + pkg_ns +
                                  "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                                  "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // The main namespace is bound to the prefix x, so elements are called x:sheet and not sheet.
    // The second sheet name decodes to "Facturas & más", through one named entity and one
    // character reference.
    const std::string book =
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n<!-- libro -->"
        "<x:workbook xmlns:x='" +
        main_ns + "' xmlns:r='" + rel_ns +
        "'><x:workbookPr/><x:sheets>"
        "<x:sheet name='15-01-2025' sheetId='1' r:id='rId1'/>"
        "<x:sheet name='Facturas &amp; m&#xE1;s' sheetId='2' r:id='rId2'/></x:sheets></x:workbook>";
    // One sheet target is relative to xl/ and the other is an absolute path from the package root.
    // Both must lead to the part names listed in parts below.
    const std::string rels =
        "<Relationships xmlns='" + pkg_ns + "'><Relationship Id='rId1' Type='" + rel_ns +
        "/worksheet' Target='worksheets/sheet1.xml'/><Relationship Id='rId2' Type='" + rel_ns +
        "/worksheet' Target='/xl/worksheets/sheet2.xml'/><Relationship Id='rId3' Type='" + rel_ns +
        "/sharedStrings' Target='sharedStrings.xml'/><Relationship Id='rId4' Type='" + rel_ns +
        "/styles' Target='styles.xml'/></Relationships>";
    // A cell's s attribute counts the xf entries from 0: s="1" is the dd/mm/yyyy format and s="2"
    // is format 165. The latter is a number format with a locale, a colour, escapes and quoted
    // text, and has h:mm only in its fourth section, so finding a date letter somewhere in the
    // code does not settle whether it is a date.
    const std::string styles =
        "<styleSheet xmlns='" + main_ns +
        "'><numFmts count='1'><numFmt numFmtId='164' "
        "formatCode='dd/mm/yyyy;@'/><numFmt numFmtId='165' formatCode='[$-409]\\-0.00_);"
        "[Red]\\(0\\);\"texto\"* ;h:mm'/></numFmts><cellXfs count='3'><xf numFmtId='0'/>"
        "<xf numFmtId='164' applyNumberFormat='1'/><xf numFmtId='165'/></cellXfs></styleSheet>";
    // Cells refer to these entries by position: 0 is CDATA, 1 is rich text in two runs plus a
    // phonetic run, 2 is empty. Entry 1 also carries _xHHHH_ escapes: a surrogate pair, a lone low
    // surrogate, which has no UTF-8 form, and _x005F_, which escapes an underscore so that _x0041_
    // stays literal. The xlsx target demands valid UTF-8 from every text cell it checks.
    const std::string sst =
        "<?xml version=\"1.0\"?><sst xmlns=\"" + main_ns +
        "\" count=\"3\"><!-- cadenas -->"
        "<si><t><![CDATA[Jos\xC3\xA9 <P\xC3\xA9rez>\r\n & Cia]]></t></si>"
        "<si><r><rPr><b/></rPr><t xml:space=\"preserve\"> Mar&#xED;a </t></r><r><t>&#233;&#x20AC;"
        "&#x1F600;&#x4a;&#65;_x000D__x00e9__xD83D__xDE00__xDC00__x005F_x0041_</t></r><rPh sb=\"0\" "
        "eb=\"1\"><t>x</t></rPh></si>"
        "<si><t/></si><?pi datos?></sst>";
    // Data starts in row 12, as in the doctors' layout. Row 17 holds cells that call themselves
    // A18 and E18, and row 5000 has one lone cell. Rows 19 and 20 go to the edges of the date
    // system: serial 60 is 29 February 1900, a day that never existed, and 2958465 is 31 December
    // 9999. Row 21 tries number texts: one beyond 64 bits, the smallest 64-bit integer, one
    // wrapped in white space, and a sign without digits.
    const std::string sheet1 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + main_ns +
        "\">"
        "<dimension ref=\"A1:E5000\"/><!-- filas --><sheetData>\r\n"
        "<row r=\"12\" spans=\"1:5\"><c r=\"A12\" t=\"s\"><v>0</v></c><c r=\"B12\" "
        "t=\"inlineStr\"><is><t><![CDATA[V-12345678-9]]></t></is></c><c r=\"E12\"><v> 1500.25"
        "</v></c></row><?pi?><row r=\"13\"><c r=\"A13\" t=\"s\"><v>1</v></c><c r=\"B13\" "
        "t=\"str\"><f>B12</f><v>E876543210</v></c><c r=\"E13\" t='str'><v>1.5E+3</v></c></row>"
        "<row r=\"14\"><c r=\"A14\" t=\"s\"><v>2</v></c><c r=\"E14\" s=\"1\"><v>45678"
        "</v></c></row><row r=\"15\"><c r=\"A15\" s=\"1\"><v>45000</v></c><c r=\"B15\" "
        "t=\"b\"><v>1</v></c><c r=\"E15\"><v>200</v></c></row><row r=\"16\"><c r=\"A16\">"
        "<v>3.5</v></c><c r=\"B16\"><v>42</v></c><c r=\"E16\" t=\"b\"><v>1</v></c></row>"
        "<row r=\"17\"><c r=\"A17\" t=\"b\"><v>0</v></c><c r=\"A18\" s=\"1\"><v>0.75</v>"
        "</c><c r=\"E18\" t=\"inlineStr\"><is><t>inf</t></is></c></row>"
        "<row r=\"19\"><c r=\"A19\" t=\"d\"><v>2024-02-29T12:30:45.5Z</v></c><c r=\"B19\" "
        "t=\"d\"><v>10:30:00</v></c><c r=\"C19\" t=\"d\"><v>2025-03-12 08:00-04:00</v></c>"
        "<c r=\"D19\" t=\"d\"><v>1900-02-29</v></c><c r=\"E19\" s=\"2\"><v>60</v></c></row>"
        "<row r=\"20\"><c r=\"A20\" s=\"2\"><v>59.9999999999</v></c><c r=\"B20\" s=\"2\">"
        "<v>-1</v></c><c r=\"E20\" s=\"1\"><v>2958465.99999</v></c></row><row r=\"21\">"
        "<c r=\"A21\"><v>+1.5e2</v></c><c r=\"B21\"><v>99999999999999999999</v></c><c "
        "r=\"C21\"><v>-9223372036854775808</v></c><c r=\"D21\"><v>\t7 \r\n</v></c><c "
        "r=\"E21\"><v>+</v></c></row>"
        "<row r=\"5000\"><c r=\"D5000\" t=\"b\"><v>1</v></c></row>"
        "</sheetData></worksheet>";
    // Data starts in row 10, as in the companies' layout, and there is no dimension element to
    // give the range. Row 10 is ordinary (serial 45727 is 11 March 2025); the rows after it put
    // errors, booleans, dates and fractions of either sign into columns meant for something else.
    // Serial 0.5 is a time, noon, with no day.
    const std::string sheet2 =
        "<worksheet xmlns=\"" + main_ns +
        "\"><sheetData><row r=\"10\"><c r=\"B10\" "
        "t=\"inlineStr\"><is><t>A&amp;B &lt;C&gt; &quot;D&quot; &apos;E&apos;</t></is></c>"
        "<c r=\"C10\" t=\"inlineStr\"><is><t>J-30123456-7</t></is></c><c r=\"D10\"><v>"
        "1001</v></c><c r=\"E10\" t=\"inlineStr\"><is><t>00-1</t></is></c><c r=\"F10\" "
        "s=\"1\"><v>45727</v></c><c r=\"H10\"><v>10000.5</v></c></row><row r=\"11\"><c "
        "r=\"B11\" t=\"s\"><v>1</v></c><c r=\"C11\" t=\"e\"><v>#N/A</v></c><c r=\"F11\" "
        "t=\"d\"><v>2025-03-12T00:00:00</v></c><c r=\"H11\" t=\"inlineStr\"><is><t>"
        "<![CDATA[ 3400.75 ]]></t></is></c></row><row r=\"12\"><c r=\"B12\"><v>3.25</v></c>"
        "<c r=\"C12\" t=\"b\"><v>1</v></c><c r=\"D12\"><v>12.7</v></c><c r=\"E12\" "
        "s=\"1\"><v>45000</v></c><c r=\"F12\" t=\"b\"><v>0</v></c><c r=\"H12\" t=\"b\">"
        "<v>1</v></c></row><row r=\"13\"><c r=\"B13\" s=\"1\"><v>45001.5</v></c><c "
        "r=\"C13\" t=\"inlineStr\"><is><t>V123456789</t></is></c><c r=\"D13\"><v>-12.9</v>"
        "</c><c r=\"E13\" t=\"e\"><v>#REF!</v></c><c r=\"F13\" s=\"1\"><v>0.5</v></c>"
        "<c r=\"H13\"><v>100</v></c></row></sheetData></worksheet>";
    // The order matters: the variants below replace parts by index, 1 for the workbook and 5 for
    // the first sheet.
    quorvi::fuzz::Parts parts = {
        {"_rels/.rels", root_rels},           {"xl/workbook.xml", book},
        {"xl/_rels/workbook.xml.rels", rels}, {"xl/styles.xml", styles},
        {"xl/sharedStrings.xml", sst},        {"xl/worksheets/sheet1.xml", sheet1},
        {"xl/worksheets/sheet2.xml", sheet2}};
    // format_parts returns a new string, so later changes to parts do not touch the seeds already
    // collected.
    std::vector<std::string> out = {quorvi::fuzz::format_parts(parts)};
    parts[5].second =
        "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"x\">]><worksheet xmlns=\"" +
        main_ns + "\"><sheetData/></worksheet>";
    out.push_back(quorvi::fuzz::format_parts(parts));
    // Puts the sheet back so that the third seed differs from the first in the date system alone.
    parts[5].second = sheet1;
    // 15 is the length of "<x:workbookPr/>", so the two literals must change together, along with
    // the element in book. Under the 1904 system a serial falls 1462 days later: 45678 is 21
    // January 2025 in the first seed and 22 January 2029 here.
    const std::string book1904 = std::string(book).replace(book.find("<x:workbookPr/>"), 15,
                                                           "<x:workbookPr date1904='true'/>");
    parts[1].second = book1904;
    out.push_back(quorvi::fuzz::format_parts(parts));
    // Built from book, not book1904, so the date system is the usual one again. This DOCTYPE names
    // an external file, while the one in the second seed declares an entity inline.
    parts[1].second = "<?xml version='1.0'?><!DOCTYPE workbook SYSTEM 'x.dtd'>" + book;
    out.push_back(quorvi::fuzz::format_parts(parts));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [WORKBOOK.xlsx ...]\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* sub : {"xlsx", "medicos", "empresas", "monto", "declaracion", "csv"})
        fs::create_directories(out / sub);

    // The temporary workbooks lie beside the corpus folders, not in them, so they never count as
    // seeds. They are removed only after the loop, because each of the three folders copies from
    // them.
    const fs::path medicos = out / "medicos.tmp.xlsx", empresas = out / "empresas.tmp.xlsx";
    write_medicos(medicos);
    write_empresas(empresas);
    for (const char* sub : {"xlsx", "medicos", "empresas"}) {
        add_workbook(out / sub, "gen_medicos", medicos);
        add_workbook(out / sub, "gen_empresas", empresas);
        // Only the stem of the path names the seed: a/x.xlsx and b/x.xlsx both become x, and the
        // later one replaces the earlier.
        for (int i = 2; i < argc; ++i)
            add_workbook(out / sub, fs::path(argv[i]).stem().string(), argv[i]);
        // Starts again for each folder, so all three hold the same names, xml_forms0 to
        // xml_forms3.
        int k = 0;
        for (const std::string& seed : xml_form_seeds())
            write_file(out / sub / ("xml_forms" + std::to_string(k++) + ".parts"), seed);
    }
    fs::remove(medicos);
    fs::remove(empresas);

    // Covers overflow (1e309), words for non-finite values, both orders of separators, no-break
    // spaces around a number, negative zero, the smallest subnormal and empty text. The no-break
    // space literals are cut before and after 42 because a \x escape takes in every hex digit that
    // follows.
    const char* amounts[] = {"1234.56",
                             " -1.5e3 ",
                             "+.5",
                             "7.",
                             "1e308",
                             "1e309",
                             "inf",
                             "nan",
                             "1,234.56",
                             "1.234,56",
                             "1_000",
                             "0x10",
                             "\xC2\xA0"
                             "42"
                             "\xC2\xA0",
                             "-0",
                             "4.9e-324",
                             "00012",
                             ""};
    // The counter runs on into the doubles, so the files are text0 to text16 and then double17 to
    // double23.
    int n = 0;
    for (const char* a : amounts) write_file(out / "monto" / ("text" + std::to_string(n++)), a);
    // 0.005 and 1234.565 sit at half a cent, and -0.0 tests that the sign survives.
    // 9007199254740993 is 2^53 + 1, which no double holds, so it is stored as 9007199254740992.
    const double doubles[] = {0.005, 1234.565, -0.0, 1e16, 9007199254740993.0, 5e-324, 1.5e-5};
    for (double d : doubles) {
        // Follows the layout fuzz_monto reads: the value at byte 0, pct at 8, ut at 16, and a flag
        // in the low bit of byte 24. With fewer than 25 bytes that target would skip
        // calcular_retencion.
        std::string bytes(25, '\0');
        std::memcpy(bytes.data(), &d, sizeof d);
        const double pct = 3.0, ut = 43.0;
        std::memcpy(bytes.data() + 8, &pct, sizeof pct);
        std::memcpy(bytes.data() + 16, &ut, sizeof ut);
        bytes[24] = 1;
        write_file(out / "monto" / ("double" + std::to_string(n++)), bytes);
    }

    // Payment lists as text files: LibreOffice's ';' in Windows-1252 with CR LF, Gnumeric's ','
    // in UTF-8 with a byte order mark and quoted line breaks, a tab-separated UTF-16 one, and
    // values that fit two readings.
    const std::string lists[] = {
        "NOMINA MARZO;;;;;\r\nFecha;C\xE9"
        "dula;Nombre;Factura;Control;Monto;Codigo;%\r\n05/03/2025;V-12.345.678;Jos\xE9 "
        "Pe\xF1"
        "a;F-1;C-1;10.000,00;002;3\r\n25/03/2025;J-07013380;Sur C.A.;F-2;;(1.234,56);055;2%\r\n",
        "\xEF\xBB\xBF"
        "Date,RIF,Name,Invoice,Control,Amount,Code,Rate\n2025-03-10,J300123456,\"Sol, \"\"C.A."
        "\"\"\",A-17,\"00\n123\",\"12,500.00\",055,2\n",
        std::string("\xFF\xFE"
                    "0\0"
                    "5\0/\0"
                    "0\0"
                    "3\0\t\0V\0"
                    "1\0\t\0"
                    "A\0\t\0"
                    "4\0.\0"
                    "2\0"
                    "5\0"
                    "0\0\n\0",
                    36),
        "F;R;N;X;Y;M\n05/03/2025;12345678;ANA;;;1.500\n06/03/2025;84123456;EVA;;;4.250\n",
    };
    n = 0;
    // The UTF-16 list is full of zero bytes, so it is built with its length, 36: the two-byte mark
    // and 17 characters. Its literal is cut between a zero byte and a digit because "\05" would be
    // one octal escape. In the last list, 1.500 can be read as 1500 or as 1.5.
    for (const std::string& l : lists) write_file(out / "csv" / ("list" + std::to_string(n++)), l);

    const char* decls[] = {
        "J-12345678-9\n202503\nV123456789\nA&B<1>\n00-1\n01/03/2025\n55\n",
        "J000000000\n202501\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
        "Mar\xC3\xAD"
        "a \"q\" 'a'\xe2\x82\xac\n"};
    n = 0;
    // These seeds are C strings and would end at a zero byte, so the control characters in the
    // second start at 1. One that needs a zero byte has to be a std::string with a length, like
    // the UTF-16 list.
    for (const char* d : decls) write_file(out / "declaracion" / ("seed" + std::to_string(n++)), d);
    return 0;
}
