// The doctors' and companies' loads of 100,000-row workbooks into the preview, warm and as the
// first load of a fresh process, the same for a 100,000-row payment list read through a column
// mapping from a CSV file and from a workbook, and the import of 100,000 ticked lines with 2,000
// beneficiaries that exist already or are all new.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_memory.h"
#include "bench_workbooks.h"
#include "child_process.h"
#include "database/backup_steps.h"
#include "database/database.h"
#include "import/import.h"
#include "import/mapped_reader.h"
#include "process_figures.h"
#include "rules/rules.h"
#include "xlsx/archive.h"

namespace fs = std::filesystem;
using quorvi::testing::WorkbookWriter;

namespace {

using namespace quorvi::bench;

struct Fixture {
    fs::path dir;
    fs::path medicos, empresas;
    fs::path lista_csv, lista_xlsx;    // a payment list read through a mapping
    fs::path db_empty, db_with_benef;  // database templates copied before each import
    std::vector<quorvi::PreviewRecord> preview;
    std::vector<std::int64_t> ticked;
    double sheet_mb_med = 0, sheet_mb_emp = 0;
};

// Uncompressed size of the worksheet parts and the shared strings: the XML the reader parses.
double sheet_xml_bytes(const fs::path& p) {
    int err = 0;
    zip_t* z = zip_open(p.string().c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("zip_open");
    double total = 0;
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        std::string name = st.name;
        if (name.rfind("xl/worksheets/sheet", 0) == 0 || name == "xl/sharedStrings.xml")
            total += static_cast<double>(st.size);
    }
    zip_discard(z);
    return total;
}

void reset_db(const fs::path& tmpl) {
    const fs::path db = quorvi::get_db_path();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
    for (const auto& e : fs::directory_iterator(db.parent_path()))
        if (e.path().filename().string().rfind(quorvi::BACKUP_PREFIX, 0) == 0) fs::remove(e.path());
    fs::copy_file(tmpl, db);
}

Fixture* g_fixture = nullptr;

Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        std::random_device rd;
        x.dir = fs::temp_directory_path() / ("quorvi_bench_import_" + std::to_string(rd()));
        fs::create_directories(x.dir);
        quorvi::set_base_dir(x.dir);
        x.medicos = x.dir / "medicos.xlsx";
        x.empresas = x.dir / "empresas.xlsx";
        write_medicos(x.medicos);
        write_empresas(x.empresas);
        x.sheet_mb_med = sheet_xml_bytes(x.medicos);
        x.sheet_mb_emp = sheet_xml_bytes(x.empresas);
        x.lista_csv = x.dir / "lista.csv";
        x.lista_xlsx = x.dir / "lista.xlsx";
        write_lista_csv(x.lista_csv);
        write_lista_xlsx(x.lista_xlsx);

        quorvi::init_db();
        quorvi::get_or_create_periodo(2025, 3);
        {
            auto db = quorvi::get_connection();
            db->exec("CREATE TABLE bench_commit(x INTEGER)");
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        x.db_empty = x.dir / "template_empty.db";
        fs::copy_file(quorvi::get_db_path(), x.db_empty);
        {
            auto db = quorvi::get_connection();
            SQLite::Transaction t(*db);
            SQLite::Statement ins(*db,
                                  "INSERT INTO beneficiarios(rif, nombre, tipo_persona, categoria) "
                                  "VALUES(?, ?, 'PNR', 'MEDICO')");
            for (int i = 0; i < kNames; ++i) {
                ins.bind(1, quorvi::normalizar_rif(rif_of(i, 'V')));
                ins.bind(2, name_of(i));
                ins.exec();
                ins.reset();
            }
            t.commit();
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        x.db_with_benef = x.dir / "template_benef.db";
        fs::copy_file(quorvi::get_db_path(), x.db_with_benef);

        quorvi::leer_medicos(x.medicos.string(),
                             [&](const quorvi::PreviewRecord& r, std::int64_t id) {
                                 x.preview.push_back(r);
                                 x.ticked.push_back(id);
                             });
        return x;
    }();
    g_fixture = &f;
    return f;
}

// --- The first load in a fresh process -----------------------------------------------------------
// A user loads a workbook once, in a process that has done nothing else: its page faults and first
// allocations are part of the wait, and warm repeated loads hide them. Each first load runs in a
// new process (this program again, with --first-load) that prints its figures.

struct FirstLoad {
    double seconds = 0;      // the load, wall time
    double cpu = 0;          // processor time of the process over the same span
    long start_kb = 0;       // resident memory just before the load
    long peak_kb = 0;        // the process's peak resident memory
    long rows = 0;           // rows in the preview
    double store_bytes = 0;  // bytes the preview holds
};

// The mapping of the payment lists of bench_workbooks.h.
quorvi::MapeoImportacion lista_mapping() {
    quorvi::MapeoImportacion m;
    m.fila_encabezado = 2;
    m.columnas = {1, 2, 3, 4, 5, 6, 7, 0};
    return m;
}

// One load of `book` of the given kind into the preview.
void load_kind(const char* kind, const std::string& book, quorvi::PreviewStore& preview) {
    if (std::strcmp(kind, "empresas") == 0)
        quorvi::leer_empresas(book, preview);
    else if (std::strcmp(kind, "lista") == 0)
        quorvi::leer_lista(book, lista_mapping(), preview);
    else
        quorvi::leer_medicos(book, preview);
}

// In the child: a fresh base folder, then one load of `book` into a preview store. With
// QUORVI_BENCH_ROW_THREAD=0 in the environment the sheets are parsed on the reading thread alone,
// to compare the second parse thread against one thread as a user's first load meets it.
int first_load_child(const char* kind, const char* book, const char* base) {
    quorvi::keep_freed_memory();
    if (const char* row_thread = std::getenv("QUORVI_BENCH_ROW_THREAD"))
        quorvi::xlsx::detail::read_settings().row_thread = std::strcmp(row_thread, "0") != 0;
    quorvi::set_base_dir(base);
    quorvi::init_db();
    FirstLoad out;
    quorvi::PreviewStore preview;
    out.start_kb = resident_kb();
    const double cpu_before = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    load_kind(kind, book, preview);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.cpu = cpu_seconds() - cpu_before;
    std::printf("%.6f %.6f %ld %ld %zu %zu\n", out.seconds, out.cpu, out.start_kb,
                peak_resident_kb(), preview.size(), preview.memory_bytes());
    return 0;
}

// In the parent: runs this program again as `mode` with `args` then a fresh base folder, and
// gives what it printed; empty when it failed.
std::string run_child(const char* mode, std::vector<std::string> args) {
    const fs::path base = fixture().dir / (std::string("child_") + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    args.push_back(base.string());
    quorvi::testing::Child child([&](int fd) {
        dup2(fd, STDOUT_FILENO);
        std::vector<char*> argv = {const_cast<char*>("bench_import"), const_cast<char*>(mode)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        return 127;
    });
    std::string text = child.read_all(600000);
    const int status = child.wait();
    std::error_code ec;
    fs::remove_all(base, ec);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// In the parent: runs one first load and reads its line of figures.
bool run_first_load(const char* kind, const fs::path& book, FirstLoad& out) {
    std::istringstream in(run_child("--first-load", {kind, book.string()}));
    in >> out.seconds >> out.cpu >> out.start_kb >> out.peak_kb >> out.rows >> out.store_bytes;
    return !in.fail();
}

// The warm load (the benchmark's time), then kFirstLoads first loads in fresh processes as
// counters: their mean wall and processor time, the peak memory and what it grew per row.
constexpr int kFirstLoads = 3;

void report_first_loads(benchmark::State& state, const char* kind, const fs::path& book) {
    double seconds = 0, cpu = 0;
    FirstLoad last;
    for (int i = 0; i < kFirstLoads; ++i) {
        if (!run_first_load(kind, book, last) || last.rows != kRows) {
            state.SkipWithError("the child process did not load every row");
            return;
        }
        seconds += last.seconds;
        cpu += last.cpu;
    }
    state.counters["first_load_ms"] = seconds * 1000 / kFirstLoads;
    state.counters["first_load_cpu_ms"] = cpu * 1000 / kFirstLoads;
    state.counters["peak_MB"] = static_cast<double>(last.peak_kb) / 1024.0;
    state.counters["bytes_per_row"] =
        static_cast<double>(last.peak_kb - last.start_kb) * 1024.0 / static_cast<double>(kRows);
    state.counters["preview_bytes_per_row"] = last.store_bytes / static_cast<double>(kRows);
}

void BM_LeerMedicos(benchmark::State& state) {
    Fixture& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        quorvi::PreviewStore preview;
        quorvi::leer_medicos(f.medicos.string(), preview);
        rows = static_cast<std::int64_t>(preview.size());
        benchmark::DoNotOptimize(preview.size());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["sheet_xml_MB"] = f.sheet_mb_med / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.sheet_mb_med));
    report_first_loads(state, "medicos", f.medicos);
}

void BM_LeerEmpresas(benchmark::State& state) {
    Fixture& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        quorvi::PreviewStore preview;
        quorvi::leer_empresas(f.empresas.string(), preview);
        rows = static_cast<std::int64_t>(preview.size());
        benchmark::DoNotOptimize(preview.size());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["sheet_xml_MB"] = f.sheet_mb_emp / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.sheet_mb_emp));
    report_first_loads(state, "empresas", f.empresas);
}

// state.range(0): 0 the CSV file, 1 the workbook. Compare first_load_ms with BM_LeerMedicos's.
void BM_LeerLista(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path& book = state.range(0) ? f.lista_xlsx : f.lista_csv;
    std::int64_t rows = 0;
    for (auto _ : state) {
        quorvi::PreviewStore preview;
        load_kind("lista", book.string(), preview);
        rows = static_cast<std::int64_t>(preview.size());
        benchmark::DoNotOptimize(preview.size());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(book)) / 1e6;
    report_first_loads(state, "lista", book);
}

// state.range(0): 1 when the 2,000 beneficiaries exist already, 0 when all are new.
void BM_ImportarPreview(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path& tmpl = state.range(0) ? f.db_with_benef : f.db_empty;
    const std::int64_t pid = [&] {
        reset_db(tmpl);
        return quorvi::get_or_create_periodo(2025, 3).get_int("id");
    }();
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_db(tmpl);
        state.ResumeTiming();
        n = quorvi::importar_preview(f.preview, f.ticked, pid);
    }
    const auto benef = static_cast<double>(quorvi::get_all_beneficiarios(false).size());
    if (n != kRows) state.SkipWithError("no se importaron todas las lineas");
    if (benef != kNames) state.SkipWithError("los beneficiarios no son los esperados");
    state.counters["lines"] = static_cast<double>(n);
    state.counters["beneficiaries"] = benef;
    state.SetItemsProcessed(state.iterations() * n);
}

// --- An import into a year's database ----------------------------------------------------------
// The backup an import takes first, measured as the user meets it: a fresh process opens the
// database (the beneficiaries alone, or twelve months of 100,000 lines each), loads the doctors'
// workbook into the preview, lets the copy taken ahead finish as it does while the user reads the
// preview (or takes none), then imports every line into a new month.

// The database with twelve months of the workbook's lines, made once.
const fs::path& year_template() {
    static const fs::path tmpl = [] {
        Fixture& f = fixture();
        reset_db(f.db_with_benef);
        const std::int64_t first = quorvi::get_or_create_periodo(2025, 1).get_int("id");
        quorvi::importar_preview(f.preview, f.ticked, first);
        std::vector<std::int64_t> months;
        for (int m = 2; m <= 12; ++m)
            months.push_back(quorvi::get_or_create_periodo(2025, m).get_int("id"));
        {
            auto db = quorvi::get_connection();
            SQLite::Transaction t(*db);
            for (const std::int64_t pid : months) {
                SQLite::Statement copy(
                    *db,
                    "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, "
                    "numero_control, fecha_operacion, codigo_concepto, monto_operacion, "
                    "porcentaje_retencion, monto_retenido, sustraendo, origen, seleccionado) "
                    "SELECT ?, beneficiario_id, numero_factura, numero_control, fecha_operacion, "
                    "codigo_concepto, monto_operacion, porcentaje_retencion, monto_retenido, "
                    "sustraendo, origen, seleccionado FROM retenciones WHERE periodo_id = ?");
                copy.bind(1, pid);
                copy.bind(2, first);
                copy.exec();
            }
            t.commit();
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        const fs::path out = f.dir / "template_year.db";
        fs::copy_file(quorvi::get_db_path(), out);
        return out;
    }();
    return tmpl;
}

// Writes a file's data to the disk.
void flush_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("fsync " + path.string());
    ::close(fd);
}

// In the child: the database `tmpl` in a fresh folder, the workbook loaded, the copy ahead taken
// when `ahead` is "1", then the timed import. Prints the import's seconds and the peak memory.
// The copy of the template reaches the disk first: a user's database was not written a moment
// before, and the import's checkpoint would otherwise flush the whole fresh copy (0.1 s of 180 MB).
// With `index` "0" the line index by beneficiary is dropped first: what that index costs.
int import_child(const char* tmpl, const char* book, const char* base, const char* ahead,
                 const char* index) {
    quorvi::keep_freed_memory();
    const fs::path db = fs::path(base) / quorvi::DB_NAME;
    fs::copy_file(tmpl, db);
    flush_file(db);
    quorvi::set_base_dir(base);
    quorvi::init_db();
    if (std::strcmp(index, "0") == 0) quorvi::get_connection()->exec("DROP INDEX idx_ret_benef");
    quorvi::PreviewStore preview;
    quorvi::leer_medicos(book, preview);
    std::vector<std::int64_t> ticked(preview.size());
    for (std::size_t i = 0; i < ticked.size(); ++i) ticked[i] = static_cast<std::int64_t>(i);
    const std::int64_t pid = quorvi::get_or_create_periodo(2026, 1).get_int("id");
    if (std::strcmp(ahead, "1") == 0) {
        quorvi::anticipar_backup();
        quorvi::backup_steps::wait_for_copy_ahead();
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::int64_t n = quorvi::importar_preview(preview, ticked, pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.6f %ld %lld\n", seconds, peak_resident_kb(), static_cast<long long>(n));
    return 0;
}

// In the parent: one import child; its seconds, or a negative number when it failed, and its peak
// resident memory in KiB.
double run_import(const fs::path& tmpl, bool ahead, bool index, long& peak) {
    std::istringstream in(run_child("--import", {tmpl.string(), fixture().medicos.string(),
                                                 ahead ? "1" : "0", index ? "1" : "0"}));
    double seconds = 0;
    long lines = 0;
    in >> seconds >> peak >> lines;
    return in.fail() || lines != kRows ? -1 : seconds;
}

// Imports into the empty database and into the year's, in turn, each in a fresh process; with
// range(0) 1 the copy ahead was taken while the preview was on screen; with range(1) 0 both
// databases lack the line index by beneficiary. The counters are the mean import times and their
// ratio.
void BM_ImportarEnAnio(benchmark::State& state) {
    const bool ahead = state.range(0) != 0;
    const bool index = state.range(1) != 0;
    const fs::path& year = year_template();
    const fs::path& empty = fixture().db_with_benef;
    double empty_s = 0, year_s = 0;
    long empty_peak = 0, year_peak = 0;
    int rounds = 0;
    for (auto _ : state) {
        const double e = run_import(empty, ahead, index, empty_peak);
        const double y = run_import(year, ahead, index, year_peak);
        if (e < 0 || y < 0) {
            state.SkipWithError("an import child failed");
            return;
        }
        empty_s += e;
        year_s += y;
        ++rounds;
    }
    state.counters["empty_db_ms"] = empty_s * 1000 / rounds;
    state.counters["year_db_ms"] = year_s * 1000 / rounds;
    state.counters["year_vs_empty"] = year_s / empty_s;
    state.counters["year_db_MB"] = static_cast<double>(fs::file_size(year)) / 1e6;
    state.counters["empty_peak_MB"] = static_cast<double>(empty_peak) / 1024.0;
    state.counters["year_peak_MB"] = static_cast<double>(year_peak) / 1024.0;
}

// One connection opened and one row committed durably: what a commit costs on this disk.
void BM_DurableCommit(benchmark::State& state) {
    reset_db(fixture().db_empty);
    for (auto _ : state) {
        auto db = quorvi::get_connection();
        SQLite::Transaction t(*db);
        db->exec("INSERT INTO bench_commit(x) VALUES(1)");
        t.commit();
    }
}

}  // namespace

BENCHMARK(BM_LeerMedicos)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LeerEmpresas)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LeerLista)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportarPreview)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
// The new beneficiaries are stored with the lines, in the same transaction.
BENCHMARK(BM_ImportarPreview)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportarEnAnio)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DurableCommit)->Unit(benchmark::kMicrosecond)->Iterations(300);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--first-load") == 0)
        return first_load_child(argv[2], argv[3], argv[4]);
    if (argc == 7 && std::strcmp(argv[1], "--import") == 0)
        return import_child(argv[2], argv[3], argv[6], argv[4], argv[5]);
    // Writes a workbook of either kind with any number of rows, for first loads timed from
    // outside: bench_import --write medicos|empresas|lista_csv|lista_xlsx PATH ROWS (the lists have
    // kRows rows).
    if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
        const int rows = std::atoi(argv[4]);
        if (std::strcmp(argv[2], "empresas") == 0)
            write_empresas(argv[3], rows);
        else if (std::strcmp(argv[2], "lista_csv") == 0)
            write_lista_csv(argv[3]);  // kRows rows
        else if (std::strcmp(argv[2], "lista_xlsx") == 0)
            write_lista_xlsx(argv[3]);
        else
            write_medicos(argv[3], rows);
        return 0;
    }
    quorvi::keep_freed_memory();  // as the program does at start
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (g_fixture) fs::remove_all(g_fixture->dir, ec);
    return 0;
}
