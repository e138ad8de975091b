// The Import page end to end, offscreen: "CARGAR" on a 100,000-row workbook (doctors' or
// companies' layout) until the preview table has painted its rows, as the user sees it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_ui_main.h"
#include "bench_workbooks.h"
#include "database/database.h"
#include "ui/app.h"

using namespace quorvi;
namespace fs = std::filesystem;
using quorvi::testing::WorkbookWriter;

namespace {

using namespace quorvi::bench;

struct Fixture {
    QTemporaryDir dir;
    fs::path medicos, empresas;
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

// Notes when the watched widget is painted.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(o, e);
    }
};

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

}  // namespace

int main(int argc, char** argv) {
    return quorvi::run_ui_benchmarks(argc, argv, [] { set_base_dir({}); });
}
