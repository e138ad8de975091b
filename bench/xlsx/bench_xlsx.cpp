// Raw read of a large workbook: 100,000 data rows of eight filled columns with 2,000 distinct names
// as shared strings, written once by libxlsxwriter as a spreadsheet program writes it. Measures
// the inflating of its parts alone, Workbook::open, and open plus reading every cell.
//
// Then the row-by-row reader over the doctors' and companies' workbooks (100,000 rows) and the
// doctors' with 1,000,000 rows: warm passes in this process, the first pass in a fresh process
// (this program again, with --first-pass) with its peak memory, and `unzip -p` of the same parts
// as the reference of what inflating alone costs.

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_memory.h"
#include "bench_workbooks.h"
#include "child_process.h"
#include "process_figures.h"
#include "xlsx/archive.h"
#include "xlsx/row_stream.h"
#include "xlsx/xlsx.h"

namespace {

using quorvi::bench::cpu_seconds;
using quorvi::bench::peak_resident_kb;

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

// ---- Row by row
// ----------------------------------------------------------------------------------

namespace fs = std::filesystem;

constexpr int kBigRows = 1000000;

struct Books {
    fs::path dir;
    fs::path medicos, empresas, medicos_big;
    ~Books() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Books& books() {
    static Books b = [] {
        Books x;
        x.dir = fs::temp_directory_path() / ("quorvi_bench_rows_" + std::to_string(getpid()));
        fs::create_directories(x.dir);
        x.medicos = x.dir / "medicos.xlsx";
        x.empresas = x.dir / "empresas.xlsx";
        quorvi::bench::write_medicos(x.medicos);
        quorvi::bench::write_empresas(x.empresas);
        return x;
    }();
    return b;
}

// Arg 0: doctors' 100,000 rows; 1: companies' 100,000 rows; 2: doctors' 1,000,000 rows.
const fs::path& book_of(int which) {
    Books& b = books();
    if (which == 0) return b.medicos;
    if (which == 1) return b.empresas;
    if (b.medicos_big.empty()) {
        b.medicos_big = b.dir / "medicos_1m.xlsx";
        quorvi::bench::write_medicos(b.medicos_big, kBigRows);
    }
    return b.medicos_big;
}

struct Totals {
    long rows = 0;
    std::size_t text_bytes = 0;
    double sum = 0;
};

// Every row of every sheet, each of its first ten cells looked at as a reader of rows does.
Totals read_every_row(const std::string& path) {
    Totals t;
    quorvi::xlsx::read_rows(
        path, [](const std::string&) { return true; },
        [&](const std::string&, const quorvi::xlsx::RowView& row) {
            ++t.rows;
            for (std::int64_t c = 1; c <= 10; ++c) {
                const quorvi::xlsx::CellView v = row.cell(c);
                t.text_bytes += v.text.size();
                t.sum += v.number + static_cast<double>(v.integer) + v.date.day;
            }
            return true;
        });
    return t;
}

void BM_ReadRows(benchmark::State& state) {
    const fs::path& book = book_of(static_cast<int>(state.range(0)));
    Totals t;
    for (auto _ : state) {
        t = read_every_row(book.string());
        benchmark::DoNotOptimize(t.sum);
    }
    state.counters["rows"] = static_cast<double>(t.rows);
    state.SetItemsProcessed(state.iterations() * t.rows);
}

// Process figures of one child, printed as one line.
struct ChildFigures {
    double seconds = 0, cpu = 0;
    long peak_kb = 0, rows = 0;
};

// In the child: one pass over the workbook, then its figures.
int first_pass_child(const char* path, bool inflate_thread, bool parse_thread) {
    quorvi::keep_freed_memory();  // as the program does at start
    quorvi::xlsx::detail::read_settings().inflate_thread = inflate_thread;
    quorvi::xlsx::detail::read_settings().row_thread = parse_thread;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const Totals t = read_every_row(path);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.6f %.6f %ld %ld\n", secs, cpu_seconds(RUSAGE_SELF) - cpu0, peak_resident_kb(),
                t.rows);
    return 0;
}

// Runs a program in a child process, its standard output read back; its wall and processor time
// measured from here.
bool run_child(const std::vector<std::string>& args, std::string& out, ChildFigures& fig) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
    quorvi::testing::Child child([&](int fd) {
        dup2(fd, STDOUT_FILENO);
        execv(argv[0], argv.data());
        return 127;
    });
    out = child.read_all(600000);
    const int status = child.wait();
    fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fig.cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first pass a user gets: the reader in a fresh process, its page faults and first
// allocations included. Time and memory as the child measured them around the pass.
void first_pass(benchmark::State& state, const char* flag) {
    const int which = static_cast<int>(state.range(0));
    const std::string book = book_of(which).string();
    const long expected = which == 2 ? kBigRows : quorvi::bench::kRows;
    ChildFigures last;
    double cpu = 0;
    for (auto _ : state) {
        std::string out;
        ChildFigures outer;
        if (!run_child({"/proc/self/exe", flag, book}, out, outer)) {
            state.SkipWithError("the child process failed");
            return;
        }
        std::istringstream in(out);
        in >> last.seconds >> last.cpu >> last.peak_kb >> last.rows;
        if (in.fail() || last.rows < expected) {
            state.SkipWithError("the child process did not read every row");
            return;
        }
        state.SetIterationTime(last.seconds);
        cpu += last.cpu;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(last.rows);
    state.counters["peak_MB"] = static_cast<double>(last.peak_kb) / 1024.0;
}

void BM_ReadRowsFirstPass(benchmark::State& state) { first_pass(state, "--first-pass"); }

// The same with large parts inflated by a further thread, ahead of the tokenizer.
void BM_ReadRowsFirstPassInflateThread(benchmark::State& state) {
    first_pass(state, "--first-pass-inflate-thread");
}

// The same all on one thread: no parse thread (the reading of a one-core machine).
void BM_ReadRowsFirstPassOneThread(benchmark::State& state) {
    first_pass(state, "--first-pass-one-thread");
}

// The reference: `unzip -p` of the same sheet parts and shared strings to /dev/null, a whole
// process per repetition.
void BM_UnzipSheetParts(benchmark::State& state) {
    const std::string book = book_of(static_cast<int>(state.range(0))).string();
    for (auto _ : state) {
        std::string out;
        ChildFigures fig;
        if (!run_child({"/bin/sh", "-c",
                        "exec unzip -p '" + book +
                            "' 'xl/worksheets/*.xml' xl/sharedStrings.xml >/dev/null"},
                       out, fig)) {
            state.SkipWithError("unzip failed");
            return;
        }
        state.SetIterationTime(fig.seconds);
    }
}

// The three workbooks, one whole process per repetition.
void in_fresh_processes(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}

BENCHMARK(BM_ReadRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadRowsFirstPass)->Apply(in_fresh_processes);
BENCHMARK(BM_ReadRowsFirstPassInflateThread)->Apply(in_fresh_processes);
BENCHMARK(BM_ReadRowsFirstPassOneThread)->Apply(in_fresh_processes);
BENCHMARK(BM_UnzipSheetParts)->Apply(in_fresh_processes);

}  // namespace

int main(int argc, char** argv) {
    const bool parse_thread = quorvi::xlsx::detail::read_settings().row_thread;  // the default
    if (argc == 3 && std::strcmp(argv[1], "--first-pass") == 0)
        return first_pass_child(argv[2], false, parse_thread);
    if (argc == 3 && std::strcmp(argv[1], "--first-pass-inflate-thread") == 0)
        return first_pass_child(argv[2], true, parse_thread);
    if (argc == 3 && std::strcmp(argv[1], "--first-pass-one-thread") == 0)
        return first_pass_child(argv[2], false, false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
