// Page benchmarks, offscreen: with a current period of 100,000 withholding lines, the time from
// choosing the Withholdings, XML generation or Reports page until its table is first painted.
// Targets: Withholdings and XML generation under 0.5 s each, Reports under 0.2 s. Storage's read
// of the period's lines and its summary are measured alone too, as the floor under those pages,
// and the search of the Withholdings page over the lines.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_ui_main.h"
#include "database/database.h"
#include "ui/app.h"
#include "ui/data_table.h"

using namespace quorvi;

namespace {

constexpr int LINES = 100000;
constexpr int BENEFICIARIES = 1000;

// A base directory whose current period holds LINES lines of BENEFICIARIES beneficiaries, codes
// 002 and 055, a few lines unticked; made once for all benchmarks.
class BigPeriod {
public:
    BigPeriod() {
        set_base_dir(dir_.path().toStdString());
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

// Processes events until the widget has been painted once.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(o, e);
    }
};

void wait_painted(QWidget* watched) {
    PaintWatch watch;
    watched->installEventFilter(&watch);
    for (int i = 0; i < 1000 && !watch.painted; ++i) QApplication::processEvents();
    watched->removeEventFilter(&watch);
    if (!watch.painted) throw std::runtime_error("never painted");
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

}  // namespace

int main(int argc, char** argv) {
    return quorvi::run_ui_benchmarks(argc, argv, [] { g_big.reset(); });
}
