// Window benchmarks, offscreen: a DataTable of 100,000 rows of 10 columns filled and shown,
// scrolled to its end and sorted, and the application's start until its window is first painted.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "bench_ui_main.h"
#include "database/database.h"
#include "paint_watch.h"
#include "ui/app.h"
#include "ui/data_table.h"

using namespace quorvi;

namespace {

using quorvi::bench::PaintWatch;

constexpr int ROWS = 100000;

std::vector<Column> ten_columns() {
    std::vector<Column> cols;
    for (int c = 0; c < 10; ++c) {
        std::string key = "c", title = "Col ";
        key += std::to_string(c);
        title += std::to_string(c);
        cols.push_back({key, title, 90});
    }
    return cols;
}

const std::vector<Record>& sample_rows() {
    static const std::vector<Record> rows = [] {
        std::vector<Record> out;
        out.reserve(ROWS);
        for (int i = 0; i < ROWS; ++i) {
            Record r;
            r.set("c0", std::int64_t{i});
            r.set("c1", std::string("15/01/2025"));
            const std::string num = std::to_string(i);
            r.set("c2", std::string("V").append(std::to_string(100000000 + i)));
            r.set("c3", std::string("BENEFICIARIO NUMERO ").append(num));
            r.set("c4", std::string("F-").append(num));
            r.set("c5", std::string("002"));
            r.set("c6", std::string("12,345.67"));
            r.set("c7", std::string("3"));
            r.set("c8", std::string("262.87"));
            r.set("c9", std::string("107.50"));
            r.set("_sel", std::int64_t{i % 3 != 0});
            out.push_back(std::move(r));
        }
        return out;
    }();
    return rows;
}

// Shows w and processes events until `watched` has been painted once.
void show_and_paint(QWidget* w, QWidget* watched) {
    PaintWatch watch;
    watched->installEventFilter(&watch);
    w->show();
    for (int i = 0; i < 1000 && !watch.painted; ++i) QApplication::processEvents();
    watched->removeEventFilter(&watch);
    if (!watch.painted) throw std::runtime_error("never painted");
}

// Bytes the heap holds now (small blocks and mapped ones).
double heap_bytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

void BM_DataTable100kRowsFilledAndShown(benchmark::State& state) {
    const auto& rows = sample_rows();
    double per_row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = heap_bytes();
        state.ResumeTiming();
        auto host = std::make_unique<QWidget>();
        host->resize(1000, 600);
        auto* t = new DataTable(host.get(), ten_columns(), true, [](std::int64_t, bool) {});
        t->setGeometry(0, 0, 1000, 600);
        for (int i = 0; i < ROWS; ++i) t->add_row(rows[i], i, i % 7 == 0 ? BLUE : QString());
        show_and_paint(host.get(), t->body->viewport());
        state.PauseTiming();
        if (t->model()->rowCount() != ROWS) state.SkipWithError("rows missing");
        per_row = (heap_bytes() - before) / ROWS;
        host.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    // The heap a shown table of 100,000 rows holds, per row.
    state.counters["heap_bytes_per_row"] = per_row;
}
BENCHMARK(BM_DataTable100kRowsFilledAndShown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A table of the sample rows in `host`, shown and painted.
DataTable* shown_table(QWidget& host) {
    const auto& rows = sample_rows();
    host.resize(1000, 600);
    auto* t = new DataTable(&host, ten_columns(), true);
    t->setGeometry(0, 0, 1000, 600);
    for (int i = 0; i < ROWS; ++i) t->add_row(rows[i]);
    show_and_paint(&host, t->body->viewport());
    return t;
}

void BM_DataTable100kRowsScrollToEnd(benchmark::State& state) {
    QWidget host;
    DataTable* t = shown_table(host);
    bool bottom = false;
    for (auto _ : state) {
        auto* bar = t->body->verticalScrollBar();
        bar->setValue(bottom ? bar->minimum() : bar->maximum());
        bottom = !bottom;
        t->body->viewport()->repaint();
    }
}
BENCHMARK(BM_DataTable100kRowsScrollToEnd)->Unit(benchmark::kMillisecond);

// A click on a title of a shown 100,000-row table until the view is painted again: arg 0 sorts by
// the whole numbers of column 0, arg 1 by the names of column 3 (Spanish collation). Each turn
// reverses the order.
void BM_DataTable100kRowsSort(benchmark::State& state) {
    QWidget host;
    DataTable* t = shown_table(host);
    const int column = t->first_text_column() + (state.range(0) == 0 ? 0 : 3);
    bool up = false;
    for (auto _ : state) {
        up = !up;
        t->body->sortByColumn(column, up ? Qt::AscendingOrder : Qt::DescendingOrder);
        QApplication::processEvents();
        t->body->viewport()->repaint();
    }
}
BENCHMARK(BM_DataTable100kRowsSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From constructing App (database already present) to the window's first paint.
void BM_AppStartToFirstPaint(benchmark::State& state) {
    QTemporaryDir dir;
    set_base_dir(dir.path().toStdString());
    init_db();
    quorvi::testing::ScriptedDialogs dialogs;
    for (auto _ : state) {
        auto app = std::make_unique<App>(dialogs);
        show_and_paint(app.get(), app->content);
        state.PauseTiming();
        app.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    set_base_dir({});
}
BENCHMARK(BM_AppStartToFirstPaint)->Unit(benchmark::kMillisecond);

// The same with no database file yet: init_db creates it with its seed.
void BM_AppFirstEverStartToFirstPaint(benchmark::State& state) {
    quorvi::testing::ScriptedDialogs dialogs;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        set_base_dir(dir->path().toStdString());
        state.ResumeTiming();
        auto app = std::make_unique<App>(dialogs);
        show_and_paint(app.get(), app->content);
        state.PauseTiming();
        app.reset();
        QApplication::processEvents();
        set_base_dir({});
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppFirstEverStartToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorvi::run_ui_benchmarks(argc, argv); }
