// Every preview record a reader makes, compared value for value (types included) with the records
// the readers made when each record was built and kept whole: tests/import/preview_golden.txt holds
// them, one line per record, and the rows each load skipped. The workbooks are the fixtures of
// tests/fixtures, read by both readers, and workbooks written here with the odd cells each reader
// meets. The records come from the preview store and, through the record sink, from the same
// loads.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_workbooks.h"
#include "database/database.h"
#include "import/import.h"
#include "temp_base_dir.h"
#include "workbook_writer.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using testing::WorkbookWriter;
using testing::XlsxDate;

// One record as a line: each entry key=type:value in order; doubles in hexadecimal, so that equal
// lines mean equal bits.
std::string dump(const PreviewRecord& r, std::int64_t id) {
    std::string out = std::to_string(id);
    for (std::size_t i = 0; i < r.size(); ++i) {
        out += '\t';
        out += r.key_at(i);
        const Value& v = r.value_at(i);
        if (std::holds_alternative<std::monostate>(v)) {
            out += "=n:";
        } else if (auto* n = std::get_if<std::int64_t>(&v)) {
            out += "=i:" + std::to_string(*n);
        } else if (auto* d = std::get_if<double>(&v)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "=d:%a", *d);
            out += buf;
        } else {
            out += "=s:";
            for (char c : std::get<std::string>(v)) {
                if (c == '\n')
                    out += "\\n";
                else if (c == '\t')
                    out += "\\t";
                else if (c == '\r')
                    out += "\\r";
                else if (c == '\\')
                    out += "\\\\";
                else
                    out += c;
            }
        }
    }
    return out;
}

// A doctors' workbook with what the reader meets: sheets that are not dated, headings and totals,
// names in other scripts and cases, RIFs as text, number and blank, amounts as numbers, texts,
// formulas, dates and logical values, and names repeated across sheets.
void write_doctors(const fs::path& p) {
    WorkbookWriter wb(p);
    auto resumen = wb.add_sheet("Resumen");
    resumen.text(12, 1, "NO LEIDO").text(12, 2, "V123456789").number(12, 5, 100);
    auto s1 = wb.add_sheet("5-3-2025");
    s1.text(3, 1, "BANCO").text(11, 1, "Beneficiario").text(11, 2, "RIF").text(11, 5, "Monto");
    int row = 12;
    s1.text(row, 1, "Beneficiario");
    ++row;
    s1.text(row, 1, "José Pérez").text(row, 2, "V-12.345.678-9").number(row, 5, 1500);
    ++row;
    s1.text(row, 1, "  ana maría  ").text(row, 2, "v 123456789").number(row, 5, 1234.567);
    ++row;
    s1.text(row, 1, "straße").number(row, 2, 123456789).text(row, 5, "1500");
    ++row;
    s1.text(row, 1, "Ñandú Ltda").text(row, 5, " 2e3 ");
    ++row;
    s1.text(row, 1, "MAL MONTO").text(row, 2, "V1").text(row, 5, "1.500,00");
    ++row;
    s1.text(row, 1, "CERO").number(row, 5, 0);
    ++row;
    s1.text(row, 1, "NEGATIVO").number(row, 5, -5);
    ++row;
    s1.text(row, 1, "FORMULA").formula(row, 5, "=1000+234.5", 1234.5);
    ++row;
    s1.text(row, 1, "FECHA").date(row, 5, {2025, 3, 5});
    ++row;
    s1.text(row, 1, "LOGICO").boolean(row, 5, true);
    ++row;
    s1.text(row, 1, "INFINITO").text(row, 5, "inf");
    ++row;
    s1.number(row, 1, 4242).text(row, 2, "E-8.765.432-1").number(row, 5, 0.01);
    ++row;
    s1.date(row, 1, {2024, 12, 31}).number(row, 5, 77.777);
    ++row;
    s1.boolean(row, 1, true).number(row, 5, 12);
    ++row;
    s1.text(row, 1, "   ").number(row, 5, 10);
    ++row;
    s1.text(row, 1, "Total").number(row, 5, 99999);
    ++row;
    s1.text(row, 1, "TOTAL GENERAL").number(row, 5, 123456789.125);
    ++row;
    s1.text(row, 1, "张伟").text(row, 2, "").number(row, 5, 2500.005);
    ++row;
    row += 3;  // blank rows in between
    s1.text(row, 1, "DESPUES DE BLANCOS").text(row, 2, "G-20000000-1").number(row, 5, 1e15);
    ++row;
    s1.text(row, 1, " totales ").number(row, 5, 5);
    ++row;
    auto s2 = wb.add_sheet("05-03-2025 pagos");
    for (int i = 0; i < 40; ++i) {
        const int r = 12 + i;
        s2.text(r, 1, i % 3 == 0 ? "José Pérez" : bench::name_of(i % 7))
            .text(r, 2, i % 5 == 0 ? std::string() : bench::rif_of(i % 7, 'V'))
            .number(r, 5, 100.5 * (i + 1));
    }
    wb.add_sheet("2025-03-05").text(12, 1, "NO LEIDO").number(12, 5, 1);
    auto s3 = wb.add_sheet("7-12-2024 (2)");
    s3.text(12, 1, "ULTIMA").text(12, 2, "P-1.2.3").number(12, 5, 3.3);
    wb.close();
}

// A companies' workbook with what that reader meets: RIFs with blanks and separators, invoice and
// control numbers as whole and floating numbers and as texts with leading zeros, dates as date
// values, times, texts and numbers, and a second sheet continuing the row ids.
void write_companies(const fs::path& p) {
    WorkbookWriter wb(p);
    auto s1 = wb.add_sheet("Facturas");
    s1.text(9, 2, "Empresa").text(9, 3, "RIF").text(5, 2, "no leido");
    int row = 10;
    s1.text(row, 2, "Comercial Ñu C.A.")
        .text(row, 3, "J-12.345.678-9")
        .number(row, 4, 1234)
        .text(row, 5, "000123")
        .date(row, 6, {2025, 3, 15})
        .number(row, 8, 10000);
    ++row;
    s1.text(row, 2, "  otra  ")
        .text(row, 3, "J 12345678 9")
        .number(row, 4, 12.7)
        .number(row, 5, 99)
        .text(row, 6, "2025-03-15")
        .text(row, 8, "2500.5");
    ++row;
    s1.text(row, 2, "   ")
        .text(row, 3, "J-1")
        .text(row, 4, "A-1")
        .blank(row, 5)
        .number(row, 6, 45000)
        .number(row, 8, 0.015);
    ++row;
    s1.text(row, 2, "SIN RIF").number(row, 8, 100);
    ++row;
    s1.text(row, 2, "TOTAL").number(row, 8, 12600.5);
    ++row;
    s1.text(row, 2, "BASE TEXTO").text(row, 3, "J1").text(row, 8, "1,250.00");
    ++row;
    s1.text(row, 2, "HORA")
        .text(row, 3, "G-2")
        .date(row, 6, {0, 0, 0, 13, 45, 10})
        .number(row, 8, 1e6);
    ++row;
    s1.number(row, 2, 777)
        .number(row, 3, 123456789)
        .boolean(row, 4, true)
        .date(row, 5, {2025, 1, 2})
        .boolean(row, 6, true)
        .formula(row, 8, "=2*50", 100);
    ++row;
    s1.text(row, 2, "größe gmbh")
        .text(row, 3, "j-9.9")
        .text(row, 6, "15-03-2025")
        .number(row, 8, 33.333);
    ++row;
    auto s2 = wb.add_sheet("Marzo 2");
    for (int i = 0; i < 30; ++i) {
        const int r = 10 + i;
        s2.text(r, 2, bench::name_of(i % 4) + " C.A.")
            .text(r, 3, bench::rif_of(i % 4, 'J'))
            .number(r, 4, 100000 + i)
            .text(r, 5, "00-" + std::to_string(200 + i))
            .date(r, 6, {2025, 3, 1 + i % 28})
            .number(r, 8, 2500.5 + i * 1.01);
    }
    wb.close();
}

// The records of one workbook read by one reader, as lines, and then the rows it skipped. With
// `store`, the reader fills a preview store and each record is made from it; otherwise the reader
// hands out records.
std::vector<std::string> read_lines(const fs::path& p, bool doctors, bool store) {
    std::vector<std::string> out, skipped;
    const PreviewSink sink = [&](const PreviewRecord& r, std::int64_t id) {
        out.push_back(dump(r, id));
    };
    const SkipSink on_skip = [&](const SkippedRow& s) {
        skipped.push_back("omitida\t" + s.hoja + "\t" + std::to_string(s.fila) + "\t" + s.nombre +
                          "\t" + s.motivo);
    };
    PreviewStore preview;
    try {
        if (store && doctors)
            leer_medicos(p.string(), preview, on_skip);
        else if (store)
            leer_empresas(p.string(), preview, on_skip);
        else if (doctors)
            leer_medicos(p.string(), sink, on_skip);
        else
            leer_empresas(p.string(), 0, sink, on_skip);
    } catch (const std::exception& e) {
        out.push_back(std::string("error: ") + e.what());
    }
    for (std::size_t i = 0; i < preview.size(); ++i)
        out.push_back(dump(preview.record(i), static_cast<std::int64_t>(i)));
    out.insert(out.end(), skipped.begin(), skipped.end());
    return out;
}

class PreviewGolden : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
    }

    // Section name -> lines, for every workbook and reader.
    std::map<std::string, std::vector<std::string>> read_all() {
        std::vector<std::pair<std::string, fs::path>> books;
        for (const auto& e : fs::directory_iterator(QUORVI_FIXTURES_DIR))
            if (e.path().extension() == ".xlsx")
                books.emplace_back(e.path().filename().string(), e.path());
        books.emplace_back("medicos_escrito", base() / "medicos.xlsx");
        write_doctors(books.back().second);
        books.emplace_back("empresas_escrito", base() / "empresas.xlsx");
        write_companies(books.back().second);
        books.emplace_back("medicos_bench", base() / "bench.xlsx");
        bench::write_medicos(books.back().second, 400);
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& [name, path] : books)
            for (const bool doctors : {true, false}) {
                const std::string section = name + (doctors ? " medicos" : " empresas");
                out[section] = read_lines(path, doctors, true);
                EXPECT_EQ(read_lines(path, doctors, false), out[section]) << section;
            }
        return out;
    }
};

std::map<std::string, std::vector<std::string>> read_golden(const fs::path& p) {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(p);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            out[section = line.substr(3)];
        else
            out[section].push_back(line);
    }
    return out;
}

TEST_F(PreviewGolden, RecordsEqualThoseOfTheWholeRecordReaders) {
    const auto got = read_all();
    const fs::path golden = QUORVI_PREVIEW_GOLDEN;
    if (const char* w = std::getenv("QUORVI_WRITE_PREVIEW_GOLDEN"); w && *w) {
        std::ofstream out(golden);
        for (const auto& [section, lines] : got) {
            out << "## " << section << '\n';
            for (const auto& l : lines) out << l << '\n';
        }
        GTEST_SKIP() << "written " << golden;
    }
    const auto want = read_golden(golden);
    ASSERT_FALSE(want.empty()) << golden;
    for (const auto& [section, lines] : want) {
        SCOPED_TRACE(section);
        const auto it = got.find(section);
        ASSERT_NE(it, got.end());
        ASSERT_EQ(it->second.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(it->second[i], lines[i]);
    }
    EXPECT_EQ(got.size(), want.size());
}

}  // namespace
}  // namespace quorvi
