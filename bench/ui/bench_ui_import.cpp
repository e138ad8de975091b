// The Import page end to end, offscreen: "CARGAR" on a 100,000-row workbook (doctors' or
// companies' layout) until the preview table has painted its rows, as the user sees it: warm
// repeated loads in one process, and the first load in a fresh process with its peak memory.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app_memory.h"
#include "bench_ui_main.h"
#include "bench_workbooks.h"
#include "child_process.h"
#include "database/database.h"
#include "paint_watch.h"
#include "process_figures.h"
#include "rules/numeric_locale.h"
#include "ui/app.h"

using namespace quorvi;
namespace fs = std::filesystem;
using quorvi::testing::WorkbookWriter;

namespace {

using namespace quorvi::bench;

struct Fixture {
    QTemporaryDir dir;
    fs::path medicos, empresas;
    // 1,000,000 doctors' rows, written the first time a benchmark asks for it.
    const fs::path& medicos_1m() {
        if (medicos_big.empty()) {
            medicos_big = fs::path(dir.path().toStdString()) / "medicos_1m.xlsx";
            write_medicos(medicos_big, kBigRows);
        }
        return medicos_big;
    }
    static constexpr int kBigRows = 1000000;

private:
    fs::path medicos_big;
};

Fixture& fixture() {
    static Fixture* f = [] {
        auto* x = new Fixture;
        if (!x->dir.isValid()) throw std::runtime_error("no temporary folder");
        const fs::path d = x->dir.path().toStdString();
        set_base_dir(d);
        init_db();
        x->medicos = d / "medicos.xlsx";
        x->empresas = d / "empresas.xlsx";
        write_medicos(x->medicos);
        write_empresas(x->empresas);
        return x;
    }();
    return *f;
}

// Arg 0: doctors' workbook; 1: companies' workbook.
void BM_ImportPageLoad100kRows(benchmark::State& state) {
    Fixture& fx = fixture();
    const bool empresas = state.range(0) == 1;
    quorvi::testing::ScriptedDialogs dialogs;
    App app(dialogs);
    app.show();
    app._nav(QStringLiteral("importar"));
    QApplication::processEvents();
    auto* path = app.content->findChild<QLineEdit*>(QStringLiteral("ipath"));
    auto* cargar = app.content->findChild<QPushButton*>(QStringLiteral("cargar"));
    auto* type = app.content->findChild<QRadioButton*>(empresas ? QStringLiteral("itype_empresas")
                                                                : QStringLiteral("itype_medicos"));
    if (!path || !cargar || !type || !app._itbl) {
        state.SkipWithError("import page widgets not found");
        return;
    }
    type->click();
    path->setText(qpath(empresas ? fx.empresas : fx.medicos));
    QWidget* viewport = app._itbl->body->viewport();

    for (auto _ : state) {
        PaintWatch watch;
        viewport->installEventFilter(&watch);
        cargar->click();
        // The rows reach the view on the next turn of the event loop; then wait for its paint.
        for (int i = 0; i < 1000 && app._itbl->model()->rowCount() != kRows; ++i)
            QApplication::processEvents();
        watch.painted = false;
        for (int i = 0; i < 1000 && !watch.painted; ++i) QApplication::processEvents();
        viewport->removeEventFilter(&watch);
        if (app._itbl->model()->rowCount() != kRows || app._preview.size() != kRows ||
            !watch.painted) {
            state.SkipWithError(
                ("load incomplete: " +
                 (dialogs.shown.empty()
                      ? QString()
                      : dialogs.last().title + QStringLiteral(": ") + dialogs.last().text)
                     .toStdString())
                    .c_str());
            break;
        }
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_ImportPageLoad100kRows)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// --- The first load in a fresh process -----------------------------------------------------------
// A user loads a workbook once, in a process that has done nothing else: its page faults and first
// allocations are part of the wait, and warm repeated loads hide them. Each repetition runs the
// load in a new process (this program again, with --first-load) and reads back its figures.

struct FirstLoad {
    double seconds = 0;  // from "CARGAR" to the painted table
    double cpu = 0;      // processor time of the process over the same span
    long start_kb = 0;   // resident memory just before "CARGAR", the window shown
    long peak_kb = 0;    // the process's peak resident memory
    long rows = 0;
    double preview_bytes = 0;  // what the window's preview holds
};

// In the child: the window on a fresh base folder loads `book`, then prints its figures.
int first_load_child(const char* kind, const char* book, const char* base, long rows) {
    keep_freed_memory();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char arg0[] = "bench_ui_import";
    char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    quorvi::numeros_en_c();
    set_base_dir(base);
    init_db();
    quorvi::testing::ScriptedDialogs dialogs;
    App app(dialogs);
    app.show();
    app._nav(QStringLiteral("importar"));
    QApplication::processEvents();
    const bool empresas = std::strcmp(kind, "empresas") == 0;
    auto* path = app.content->findChild<QLineEdit*>(QStringLiteral("ipath"));
    auto* cargar = app.content->findChild<QPushButton*>(QStringLiteral("cargar"));
    auto* type = app.content->findChild<QRadioButton*>(empresas ? QStringLiteral("itype_empresas")
                                                                : QStringLiteral("itype_medicos"));
    if (!path || !cargar || !type || !app._itbl) return 2;
    type->click();
    path->setText(QString::fromLocal8Bit(book));
    QWidget* viewport = app._itbl->body->viewport();
    QApplication::processEvents();

    FirstLoad out;
    out.start_kb = resident_kb();
    PaintWatch watch;
    viewport->installEventFilter(&watch);
    const double cpu_before = cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    cargar->click();
    while (app._itbl->model()->rowCount() != rows && timer.elapsed() < 600000)
        QApplication::processEvents();
    watch.painted = false;
    for (int i = 0; i < 1000 && !watch.painted; ++i) QApplication::processEvents();
    out.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    out.cpu = cpu_seconds() - cpu_before;
    out.peak_kb = peak_resident_kb();
    out.rows = app._itbl->model()->rowCount();
    out.preview_bytes = static_cast<double>(app._preview.memory_bytes());
    std::printf("%.6f %.6f %ld %ld %ld %.0f\n", out.seconds, out.cpu, out.start_kb, out.peak_kb,
                out.rows, out.preview_bytes);
    std::fflush(stdout);
    viewport->removeEventFilter(&watch);
    set_base_dir({});
    return watch.painted ? 0 : 3;
}

// In the parent: runs one child and reads its line of figures.
bool run_first_load(const char* kind, const fs::path& book, long rows, FirstLoad& out) {
    QTemporaryDir base;
    if (!base.isValid()) return false;
    const std::string rows_text = std::to_string(rows);
    const std::string book_text = book.string();
    const std::string base_text = base.path().toStdString();
    quorvi::testing::Child child([&](int fd) {
        dup2(fd, STDOUT_FILENO);
        execl("/proc/self/exe", "bench_ui_import", "--first-load", kind, book_text.c_str(),
              base_text.c_str(), rows_text.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    const std::string text = child.read_all(600000);
    const int status = child.wait();
    std::istringstream in(text);
    in >> out.seconds >> out.cpu >> out.start_kb >> out.peak_kb >> out.rows >> out.preview_bytes;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.fail();
}

// Arg 0: doctors' 100,000 rows; 1: companies' 100,000 rows; 2: doctors' 1,000,000 rows.
void BM_ImportPageFirstLoad(benchmark::State& state) {
    Fixture& fx = fixture();
    const int which = static_cast<int>(state.range(0));
    const char* kind = which == 1 ? "empresas" : "medicos";
    const fs::path& book = which == 0 ? fx.medicos : which == 1 ? fx.empresas : fx.medicos_1m();
    const long rows = which == 2 ? Fixture::kBigRows : kRows;
    FirstLoad last;
    double cpu = 0;
    for (auto _ : state) {
        if (!run_first_load(kind, book, rows, last) || last.rows != rows) {
            state.SkipWithError("the child process did not load every row");
            return;
        }
        state.SetIterationTime(last.seconds);
        cpu += last.cpu;
    }
    // Wall time is what the user waits; on a busy machine the processor time tells more.
    state.counters["load_cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_MB"] = static_cast<double>(last.peak_kb) / 1024.0;
    state.counters["bytes_per_row"] =
        static_cast<double>(last.peak_kb - last.start_kb) * 1024.0 / static_cast<double>(rows);
    state.counters["preview_bytes_per_row"] = last.preview_bytes / static_cast<double>(rows);
}
BENCHMARK(BM_ImportPageFirstLoad)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--first-load") == 0)
        return first_load_child(argv[2], argv[3], argv[4], std::atol(argv[5]));
    return quorvi::run_ui_benchmarks(argc, argv, [] { set_base_dir({}); });
}
