// The Beneficiaries page with 10,000 beneficiaries: one key release in the search entry, which
// reads every beneficiary from storage, filters them and refills the list, until the list is
// painted again.

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "bench_ui_main.h"
#include "database/database.h"
#include "ui/app.h"

using namespace quorvi;

namespace {

constexpr int BENEFICIARIES = 10000;

// 10,000 beneficiaries in one transaction: doctors with two surnames and a name, and companies.
void fill_beneficiaries() {
    const char* surnames[] = {"PEREZ",     "GARCIA", "RODRIGUEZ", "GOMEZ", "MARTINEZ", "LOPEZ",
                              "HERNANDEZ", "DIAZ",   "MORALES",   "ROJAS", "CASTILLO", "MENDOZA"};
    const char* names[] = {"MARIA", "LUIS", "ANA", "JOSE", "CARMEN", "PEDRO", "ROSA", "JUAN"};
    auto db = get_connection();
    SQLite::Transaction tx(*db);
    SQLite::Statement st(*db,
                         "INSERT INTO beneficiarios (rif, nombre, tipo_persona, categoria) "
                         "VALUES (?, ?, ?, ?)");
    for (int i = 0; i < BENEFICIARIES; ++i) {
        const bool company = i % 4 == 0;
        std::string rif = company ? "J" : "V";
        rif += std::to_string(100000000 + i * 7919 % 900000000);
        std::string nombre;
        if (company) {
            nombre =
                std::string("SUMINISTROS ") + surnames[i % 12] + " " + std::to_string(i) + " C.A.";
        } else {
            nombre = std::string(surnames[i % 12]) + " " + surnames[(i / 12) % 12] + " " +
                     names[i % 8] + " " + std::to_string(i);
        }
        st.bind(1, rif);
        st.bind(2, nombre);
        st.bind(3, company ? "PJD" : "PNR");
        st.bind(4, company ? "EMPRESA" : "MEDICO");
        st.exec();
        st.reset();
    }
    tx.commit();
}

// One key release in the search entry holding `query`, until the refilled list is painted.
void refill(benchmark::State& state, const QString& query) {
    QTemporaryDir dir;
    set_base_dir(dir.path().toStdString());
    init_db();
    fill_beneficiaries();
    quorvi::testing::ScriptedDialogs dialogs;
    auto app = std::make_unique<App>(dialogs);
    app->show();
    app->_nav(QStringLiteral("beneficiarios"));
    QApplication::processEvents();
    app->_bsrc->setText(query);
    std::int64_t rows = 0;
    for (auto _ : state) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(app->_bsrc, &release);
        app->_btbl->flush();
        app->_btbl->body->viewport()->repaint();
        rows = app->_btbl->n();
    }
    state.counters["rows"] = static_cast<double>(rows);
    app.reset();
    QApplication::processEvents();
    set_base_dir({});
}

void BM_BenefKeyReleaseEmptySearch(benchmark::State& state) { refill(state, {}); }
BENCHMARK(BM_BenefKeyReleaseEmptySearch)->Unit(benchmark::kMillisecond);

void BM_BenefKeyReleaseNameSearch(benchmark::State& state) {
    refill(state, QStringLiteral("garcia perez"));
}
BENCHMARK(BM_BenefKeyReleaseNameSearch)->Unit(benchmark::kMillisecond);

void BM_BenefKeyReleaseDigitsSearch(benchmark::State& state) {
    refill(state, QStringLiteral("12"));
}
BENCHMARK(BM_BenefKeyReleaseDigitsSearch)->Unit(benchmark::kMillisecond);

// The storage read alone, for comparison: what every key release pays before filtering.
void BM_BenefStorageReadOnly(benchmark::State& state) {
    QTemporaryDir dir;
    set_base_dir(dir.path().toStdString());
    init_db();
    fill_beneficiaries();
    for (auto _ : state) benchmark::DoNotOptimize(get_all_beneficiarios(false));
    set_base_dir({});
}
BENCHMARK(BM_BenefStorageReadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorvi::run_ui_benchmarks(argc, argv); }
