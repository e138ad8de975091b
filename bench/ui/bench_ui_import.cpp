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

#include "app.h"
#include "bench_ui_main.h"
#include "database.h"
#include "workbook_writer.h"

using namespace quorvi;
namespace fs = std::filesystem;
using quorvi::testing::WorkbookWriter;

namespace {

constexpr int ROWS = 100000;
constexpr int NAMES = 2000;
constexpr int SHEETS = 4;  // the doctors' workbook has one sheet per payment day

std::string name_of(int i) {
    static const char* first[] = {"JOSE",   "MARIA", "LUIS",  "ANA",
                                  "CARLOS", "ROSA",  "PEDRO", "CARMEN"};
    static const char* last[] = {"PEREZ", "GONZALEZ", "RODRIGUEZ", "HERNANDEZ", "GARCIA", "LOPEZ"};
    return std::string(first[i % 8]) + " " + last[(i / 8) % 6] + " " + std::to_string(100 + i);
}
std::string rif_of(int i, char letter) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c-%08d-%d", letter, 10000000 + i * 37, i % 10);
    return buf;
}

// The bank's report: the columns the reader skips are filled too, as the bank fills them.
void write_medicos(const fs::path& p) {
    WorkbookWriter wb(p);
    int n = 0;
    for (int s = 0; s < SHEETS; ++s) {
        auto sh = wb.add_sheet(std::to_string(s + 3) + "-3-2025");
        sh.text(1, 1, "BANCO NACIONAL DE CREDITO").text(11, 1, "Beneficiario").text(11, 2, "RIF");
        for (int r = 0; r < ROWS / SHEETS; ++r, ++n) {
            const int row = 12 + r, who = n % NAMES;
            sh.text(row, 1, name_of(who))
                .text(row, 2, rif_of(who, 'V'))
                .text(row, 3, "0191-0000-" + std::to_string(who))
                .number(row, 4, 1000 + who)
                .number(row, 5, 1500.25 + (n % 9000))
                .text(row, 6, "ABONO")
                .date(row, 7, {2025, 3, s + 3})
                .number(row, 8, n);
        }
    }
    wb.close();
}

void write_empresas(const fs::path& p) {
    WorkbookWriter wb(p);
    auto sh = wb.add_sheet("Facturas");
    sh.text(1, 2, "RELACION DE FACTURAS").text(9, 2, "Empresa").text(9, 3, "RIF");
    for (int n = 0; n < ROWS; ++n) {
        const int row = 10 + n, who = n % NAMES;
        sh.number(row, 1, n + 1)
            .text(row, 2, name_of(who) + " C.A.")
            .text(row, 3, rif_of(who, 'J'))
            .number(row, 4, 100000 + n)
            .text(row, 5, "00-" + std::to_string(200000 + n))
            .date(row, 6, {2025, 3, 1 + n % 28})
            .number(row, 7, 16)
            .number(row, 8, 2500.5 + (n % 7000));
    }
    wb.close();
}

// Dialogs that record the last message instead of showing it.
struct Silent : Dialogs {
    QString last;
    void message(QWidget*, MsgKind, const QString& title, const QString& text) override {
        last = title + QStringLiteral(": ") + text;
    }
    bool ask(QWidget*, const QString&, const QString&) override { return false; }
    QString open_file(QWidget*, const std::vector<FileFilter>&, const QString&) override {
        return {};
    }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
};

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
    Silent dialogs;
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
        for (int i = 0; i < 1000 && app._itbl->model()->rowCount() != ROWS; ++i)
            QApplication::processEvents();
        watch.painted = false;
        for (int i = 0; i < 1000 && !watch.painted; ++i) QApplication::processEvents();
        viewport->removeEventFilter(&watch);
        if (app._itbl->model()->rowCount() != ROWS || app._preview.size() != ROWS ||
            !watch.painted) {
            state.SkipWithError(("load incomplete: " + dialogs.last.toStdString()).c_str());
            break;
        }
    }
    state.counters["rows"] = ROWS;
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
