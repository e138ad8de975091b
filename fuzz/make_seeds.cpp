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

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parts the reader looks at; the theme, content types and document properties only make
// inputs larger.
bool wanted(const std::string& name) {
    return name.rfind("docProps/", 0) != 0 && name.find("theme") == std::string::npos &&
           name != "[Content_Types].xml";
}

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
    write_file(dir / (stem + ".xlsx"), read_file(xlsx));
    write_file(dir / (stem + ".parts"), quorvi::fuzz::format_parts(parts_of(xlsx)));
}

void write_medicos(const fs::path& path) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    for (const char* name : {"15-01-2025", "3-2-2025 ", "Resumen"}) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, name);
        worksheet_write_string(ws, 0, 0, "BANCO NACIONAL DE CREDITO", nullptr);
        worksheet_write_string(ws, 10, 0, "BENEFICIARIO", nullptr);
        worksheet_write_string(ws, 10, 1, "RIF", nullptr);
        worksheet_write_string(ws, 10, 4, "MONTO", nullptr);
        worksheet_write_string(ws, 11, 0, "  Maria Pérez ", nullptr);
        worksheet_write_string(ws, 11, 1, "v-12345678-9", nullptr);
        worksheet_write_number(ws, 11, 4, 15000.5, money);
        worksheet_write_string(ws, 12, 0, "JOSE GONZALEZ", nullptr);
        worksheet_write_number(ws, 12, 4, 2500, nullptr);
        worksheet_write_string(ws, 13, 0, "Ana Ruiz", nullptr);
        worksheet_write_string(ws, 13, 1, "E.87654321.0", nullptr);
        worksheet_write_string(ws, 13, 4, " 1234.56 ", nullptr);
        worksheet_write_string(ws, 14, 0, "TOTAL", nullptr);
        worksheet_write_formula_num(ws, 14, 4, "=SUM(E12:E14)", nullptr, 18735.06);
    }
    workbook_close(wb);
}

void write_empresas(const fs::path& path) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Facturas");
    worksheet_write_string(ws, 8, 1, "PROVEEDOR", nullptr);
    const char* names[] = {"Suministros C.A.", "SERVICIOS & CIA <2>", "Ferreteria"};
    const char* rifs[] = {"J-30123456-7", "j 40123456 1", "G200000001"};
    for (int i = 0; i < 3; ++i) {
        const int r = 9 + i;
        worksheet_write_string(ws, r, 1, names[i], nullptr);
        worksheet_write_string(ws, r, 2, rifs[i], nullptr);
        worksheet_write_number(ws, r, 3, 1001 + i, nullptr);
        worksheet_write_string(ws, r, 4, ("00-" + std::to_string(500 + i)).c_str(), nullptr);
        lxw_datetime dt = {2025, 3, 10 + i, 0, 0, 0};
        if (i == 2)
            worksheet_write_string(ws, r, 5, "2025-03-12", nullptr);
        else
            worksheet_write_datetime(ws, r, 5, &dt, date);
        if (i == 1)
            worksheet_write_string(ws, r, 7, "3400.75", nullptr);
        else
            worksheet_write_number(ws, r, 7, 10000.0 + i * 0.25, nullptr);
    }
    workbook_close(wb);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [WORKBOOK.xlsx ...]\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* sub : {"xlsx", "medicos", "empresas", "monto", "declaracion"})
        fs::create_directories(out / sub);

    const fs::path medicos = out / "medicos.tmp.xlsx", empresas = out / "empresas.tmp.xlsx";
    write_medicos(medicos);
    write_empresas(empresas);
    for (const char* sub : {"xlsx", "medicos", "empresas"}) {
        add_workbook(out / sub, "gen_medicos", medicos);
        add_workbook(out / sub, "gen_empresas", empresas);
        for (int i = 2; i < argc; ++i)
            add_workbook(out / sub, fs::path(argv[i]).stem().string(), argv[i]);
    }
    fs::remove(medicos);
    fs::remove(empresas);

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
    int n = 0;
    for (const char* a : amounts) write_file(out / "monto" / ("text" + std::to_string(n++)), a);
    const double doubles[] = {0.005, 1234.565, -0.0, 1e16, 9007199254740993.0, 5e-324, 1.5e-5};
    for (double d : doubles) {
        std::string bytes(25, '\0');
        std::memcpy(bytes.data(), &d, sizeof d);
        const double pct = 3.0, ut = 43.0;
        std::memcpy(bytes.data() + 8, &pct, sizeof pct);
        std::memcpy(bytes.data() + 16, &ut, sizeof ut);
        bytes[24] = 1;
        write_file(out / "monto" / ("double" + std::to_string(n++)), bytes);
    }

    const char* decls[] = {
        "J-12345678-9\n202503\nV123456789\nA&B<1>\n00-1\n01/03/2025\n55\n",
        "J000000000\n202501\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
        "Mar\xC3\xAD"
        "a \"q\" 'a'\xe2\x82\xac\n"};
    n = 0;
    for (const char* d : decls) write_file(out / "declaracion" / ("seed" + std::to_string(n++)), d);
    return 0;
}
