// Page benchmarks, offscreen: with a current period of 100,000 withholding lines, the time from
// choosing the Withholdings, XML generation or Reports page until its table is first painted.
// Targets: Withholdings and XML generation under 0.5 s each, Reports under 0.2 s. Storage's read
// of the period's lines and its summary are measured alone too, as the floor under those pages,
// and the search of the Withholdings page over the lines.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_memory.h"
#include "bench_ui_main.h"
#include "child_process.h"
#include "database/database.h"
#include "paint_watch.h"
#include "process_figures.h"
#include "rules/numeric_locale.h"
#include "ui/app.h"
#include "ui/data_table.h"

using namespace quorvi;

namespace {

using namespace quorvi::bench;

constexpr int LINES = 100000;
constexpr int BENEFICIARIES = 1000;

// Fills the database of the base directory in use: its current period holds LINES lines of
// BENEFICIARIES beneficiaries, codes 002 and 055, a few lines unticked.
void fill_big_period() {
    init_db();
    const std::tm now = local_now();
    const std::int64_t pid =
        get_or_create_periodo(now.tm_year + 1900, now.tm_mon + 1).get_int("id");
    std::vector<std::int64_t> benef;
    for (int b = 0; b < BENEFICIARIES; ++b) {
        const std::string num = std::to_string(100000000 + b);
        benef.push_back(
            get_or_create_beneficiario("V" + num, "BENEFICIARIO NUMERO " + num).get_int("id"));
    }
    std::vector<BatchEntry> batch;
    batch.reserve(LINES);
    for (int i = 0; i < LINES; ++i) {
        BatchEntry e;
        e.periodo_id = pid;
        e.beneficiario_id = benef[static_cast<std::size_t>(i % BENEFICIARIES)];
        e.numero_factura = std::to_string(10000000 + i);
        e.numero_control = e.numero_factura;
        char date[16];
        std::snprintf(date, sizeof date, "%02d/%02d/2025", 1 + i % 28, 1 + i % 12);
        e.fecha_operacion = date;
        const bool emp = i % 4 == 0;
        e.codigo_concepto = emp ? "055" : "002";
        e.monto_operacion = 1000.0 + (i % 9973) * 1.37;
        e.porcentaje_retencion = emp ? 2 : 3;
        e.monto_retenido = e.monto_operacion * e.porcentaje_retencion / 100.0;
        e.sustraendo = emp ? 0 : 107.5;
        e.origen = "IMPORTADO";
        batch.push_back(std::move(e));
    }
    insertar_retenciones_batch(batch);
    const auto lines = get_retenciones_periodo(pid);
    for (std::size_t i = 0; i < lines.size() && i < 50; i += 10)
        toggle_seleccion(lines[i].get_int("id"), false);
}

// A base directory holding that period, and the window on it; made once for all benchmarks.
class BigPeriod {
public:
    BigPeriod() {
        set_base_dir(dir_.path().toStdString());
        fill_big_period();
        app_ = std::make_unique<App>(dialogs_);
        app_->show();
        QApplication::processEvents();
    }
    ~BigPeriod() {
        app_.reset();
        QApplication::processEvents();
        set_base_dir({});
    }
    App& app() { return *app_; }
    std::string dir() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
    quorvi::testing::ScriptedDialogs dialogs_;
    std::unique_ptr<App> app_;
};

std::unique_ptr<BigPeriod> g_big;  // released before the QApplication goes

BigPeriod& big() {
    if (!g_big) g_big = std::make_unique<BigPeriod>();
    return *g_big;
}

// Navigates to `key` and waits for the first paint of the named table's rows.
void open_page(benchmark::State& state, const char* key, const char* table, int rows) {
    App& app = big().app();
    for (auto _ : state) {
        app._nav(QString::fromUtf8(key));
        auto* t = app.content->findChild<DataTable*>(QString::fromUtf8(table));
        if (!t) {
            state.SkipWithError("table missing");
            break;
        }
        wait_painted(t->body->viewport());
        state.PauseTiming();
        if (rows >= 0 && t->model()->rowCount() != rows) state.SkipWithError("rows missing");
        // Leave the page and let its widgets go, outside the measured time.
        app._nav(QStringLiteral("historial"));
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_OpenWithholdingsPage100k(benchmark::State& state) {
    open_page(state, "retenciones", "ret_tabla", LINES);
}
BENCHMARK(BM_OpenWithholdingsPage100k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_OpenXmlPage100k(benchmark::State& state) { open_page(state, "genxml", "xml_tabla", LINES); }
BENCHMARK(BM_OpenXmlPage100k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_OpenReportsPage100k(benchmark::State& state) {
    open_page(state, "reportes", "rep_benef", BENEFICIARIES);
}
BENCHMARK(BM_OpenReportsPage100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The search of the Withholdings page over its 100,000 lines: each keystroke filters the table (a
// name's 100 lines, then every line again) until the rows are painted. Target: under 0.1 s.
void BM_SearchWithholdings100k(benchmark::State& state) {
    App& app = big().app();
    app._nav(QStringLiteral("retenciones"));
    auto* t = app.content->findChild<DataTable*>(QStringLiteral("ret_tabla"));
    auto* search = app.content->findChild<QLineEdit*>(QStringLiteral("ret_buscar"));
    if (!t || !search) {
        state.SkipWithError("search missing");
        return;
    }
    t->flush();
    wait_painted(t->body->viewport());
    bool narrow = true;
    for (auto _ : state) {
        search->setText(narrow ? QStringLiteral("numero 100000123") : QString());
        wait_painted(t->body->viewport());
        if (t->model()->rowCount() != (narrow ? LINES / BENEFICIARIES : LINES))
            state.SkipWithError("rows missing");
        narrow = !narrow;
    }
    search->clear();
    app._nav(QStringLiteral("historial"));
    QApplication::processEvents();
}
BENCHMARK(BM_SearchWithholdings100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Storage's read of the period alone, the floor under the two line pages.
void BM_ReadPeriodLines100k(benchmark::State& state) {
    App& app = big().app();
    const std::int64_t pid = app.cur_periodo->get_int("id");
    for (auto _ : state) benchmark::DoNotOptimize(get_retenciones_periodo(pid));
}
BENCHMARK(BM_ReadPeriodLines100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The period summary the Withholdings page reads for its totals strip.
void BM_PeriodSummary100k(benchmark::State& state) {
    App& app = big().app();
    const std::int64_t pid = app.cur_periodo->get_int("id");
    for (auto _ : state) benchmark::DoNotOptimize(get_resumen_periodo(pid));
}
BENCHMARK(BM_PeriodSummary100k)->Unit(benchmark::kMillisecond);

// --- The first visit in a fresh process ----------------------------------------------------------
// The user opens the program and goes to a page once: its page faults and first allocations are
// part of the wait, which repeated visits in one process hide. Each repetition visits the page in
// a new process (this program again, with --first-visit) and reads back its figures.
// Targets: under 0.25 s and under 300 bytes of memory per line.

struct FirstVisit {
    double seconds = 0;  // from choosing the page to its painted table
    double cpu = 0;      // processor time of the process over the same span
    long start_kb = 0;   // resident memory just before, the window shown on its first page
    long peak_kb = 0;    // the process's peak resident memory
    long rows = 0;
};

// In the child: the window on `base` goes to page `key` and waits for table `table` painted with
// `rows` rows, then prints its figures.
int first_visit_child(const char* key, const char* table, const char* base, long rows) {
    keep_freed_memory();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char arg0[] = "bench_ui_pages";
    char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    quorvi::numeros_en_c();
    set_base_dir(base);
    quorvi::testing::ScriptedDialogs dialogs;
    App app(dialogs);
    app.show();
    QApplication::processEvents();

    FirstVisit out;
    out.start_kb = resident_kb();
    const double cpu_before = cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    app._nav(QString::fromUtf8(key));
    auto* t = app.content->findChild<DataTable*>(QString::fromUtf8(table));
    if (!t) return 2;
    while (t->model()->rowCount() != rows && timer.elapsed() < 60000) QApplication::processEvents();
    wait_painted(t->body->viewport());
    out.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    out.cpu = cpu_seconds() - cpu_before;
    out.peak_kb = peak_resident_kb();
    out.rows = t->model()->rowCount();
    std::printf("%.6f %.6f %ld %ld %ld\n", out.seconds, out.cpu, out.start_kb, out.peak_kb,
                out.rows);
    std::fflush(stdout);
    set_base_dir({});
    return 0;
}

// In the parent: runs one child and reads its line of figures.
bool run_first_visit(const char* key, const char* table, FirstVisit& out) {
    const std::string base = big().dir();
    const std::string rows = std::to_string(LINES);
    quorvi::testing::Child child([&](int fd) {
        dup2(fd, STDOUT_FILENO);
        execl("/proc/self/exe", "bench_ui_pages", "--first-visit", key, table, base.c_str(),
              rows.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    const std::string text = child.read_all(120000);
    const int status = child.wait();
    std::istringstream in(text);
    in >> out.seconds >> out.cpu >> out.start_kb >> out.peak_kb >> out.rows;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.fail();
}

// Arg 0: Withholdings; 1: XML generation.
void BM_FirstVisit100k(benchmark::State& state) {
    const bool xml = state.range(0) == 1;
    const char* key = xml ? "genxml" : "retenciones";
    const char* table = xml ? "xml_tabla" : "ret_tabla";
    FirstVisit last;
    double cpu = 0;
    for (auto _ : state) {
        if (!run_first_visit(key, table, last) || last.rows != LINES) {
            state.SkipWithError("the child process did not show every line");
            return;
        }
        state.SetIterationTime(last.seconds);
        cpu += last.cpu;
    }
    state.counters["visit_cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = static_cast<double>(last.peak_kb) / 1024.0;
    state.counters["bytes_per_line"] =
        static_cast<double>(last.peak_kb - last.start_kb) * 1024.0 / static_cast<double>(LINES);
}
BENCHMARK(BM_FirstVisit100k)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--first-visit") == 0)
        return first_visit_child(argv[2], argv[3], argv[4], std::atol(argv[5]));
    return quorvi::run_ui_benchmarks(argc, argv, [] { g_big.reset(); });
}
