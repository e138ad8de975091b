// Raw read of a large workbook: 100,000 data rows of eight filled columns with 2,000 distinct names
// as shared strings, written once by libxlsxwriter as a spreadsheet program writes it. Measures
// the inflating of its parts alone, Workbook::open, and open plus reading every cell.

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "xlsx/xlsx.h"

namespace {

constexpr int kRows = 100000;
constexpr int kNames = 2000;

struct Input {
    std::string path;
    std::uint64_t sheet_xml_bytes = 0;
    std::uint64_t all_xml_bytes = 0;
    ~Input() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
};

// The workbook is written once, on first use, and removed when the program ends.
Input& make_input(Input& in) {
    in.path = (std::filesystem::temp_directory_path() / "quorvi_bench_xlsx.xlsx").string();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;  // shared strings, as spreadsheet programs write
    lxw_workbook* wb = workbook_new_opt(in.path.c_str(), &options);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_worksheet* ws = workbook_add_worksheet(wb, "05-03-2025");
    worksheet_write_string(ws, 0, 0, "Beneficiario", nullptr);
    for (int r = 1; r <= kRows; ++r) {
        const int who = (r * 7919) % kNames;
        char name[64], rif[32];
        std::snprintf(name, sizeof name, "MEDICO NUMERO %04d APELLIDO", who);
        std::snprintf(rif, sizeof rif, "V-%08d-%d", 10000000 + who * 37, who % 10);
        worksheet_write_string(ws, r, 0, name, nullptr);
        worksheet_write_string(ws, r, 1, rif, nullptr);
        worksheet_write_number(ws, r, 2, 100000 + r, nullptr);
        worksheet_write_number(ws, r, 3, 200000 + r, nullptr);
        worksheet_write_number(ws, r, 4, 1000 + (r % 997) * 13.37, nullptr);
        worksheet_write_number(ws, r, 5, 45700 + r % 60, date);
        worksheet_write_string(ws, r, 6, r % 2 ? "002" : "055", nullptr);
        worksheet_write_number(ws, r, 7, (r % 5000) * 2.5, nullptr);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) std::abort();

    zip_t* z = zip_open(in.path.c_str(), ZIP_RDONLY, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        in.all_xml_bytes += st.size;
        if (std::string(st.name).rfind("xl/worksheets/", 0) == 0) in.sheet_xml_bytes += st.size;
    }
    zip_close(z);
    std::printf("workbook: %d rows x 8 columns, sheet XML %.1f MB, all parts %.1f MB\n", kRows,
                in.sheet_xml_bytes / 1e6, in.all_xml_bytes / 1e6);
    return in;
}

const Input& input() {
    static Input in;
    static Input& ready = make_input(in);
    return ready;
}

void BM_InflateOnly(benchmark::State& state) {
    const Input& in = input();
    std::vector<char> buf(256 * 1024);
    for (auto _ : state) {
        zip_t* z = zip_open(in.path.c_str(), ZIP_RDONLY, nullptr);
        std::uint64_t total = 0;
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
            zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
            zip_int64_t n;
            while ((n = zip_fread(f, buf.data(), buf.size())) > 0) total += n;
            zip_fclose(f);
        }
        zip_close(z);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.sheet_xml_bytes));
}

void BM_Open(benchmark::State& state) {
    const Input& in = input();
    for (auto _ : state) {
        auto book = quorvi::xlsx::Workbook::open(in.path);
        benchmark::DoNotOptimize(book.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.sheet_xml_bytes));
}

void BM_OpenAndReadEveryCell(benchmark::State& state) {
    const Input& in = input();
    for (auto _ : state) {
        auto book = quorvi::xlsx::Workbook::open(in.path);
        std::size_t texts = 0;
        double sum = 0;
        for (std::size_t s = 0; s < book->sheet_count(); ++s) {
            const auto& sheet = book->sheet(s);
            for (std::int64_t r = 1; r <= sheet.max_row(); ++r) {
                for (std::int64_t c = 1; c <= sheet.max_col(); ++c) {
                    const quorvi::xlsx::Cell cell = sheet.cell(r, c);
                    texts += cell.text.size();
                    sum += cell.number + static_cast<double>(cell.integer);
                }
            }
        }
        benchmark::DoNotOptimize(texts);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.sheet_xml_bytes));
}

BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenAndReadEveryCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
