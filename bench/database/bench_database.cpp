// Storage of a large period: the batch insert of an import, the listing of the withholdings page
// and the three summaries, on a database of its own in a temporary folder.

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app_memory.h"
#include "bench_lines.h"
#include "database/database.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvi;

using quorvi::bench::kBeneficiaries;
using quorvi::bench::kLines;

// A fresh database in a temporary folder, removed at exit, with one period of kLines lines to read
// and an empty period to insert into.
struct Fixture {
    fs::path dir;
    std::int64_t read_pid = 0;
    std::int64_t write_pid = 0;
    std::vector<BatchEntry> entries;

    Fixture() {
        keep_freed_memory();  // as the program does at start
        std::random_device rd;
        dir = fs::temp_directory_path() /
              ("quorvi_bench_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        set_base_dir(dir);
        init_db();
        read_pid = get_or_create_periodo(2026, 1).get_int("id");
        write_pid = get_or_create_periodo(2026, 2).get_int("id");

        // The beneficiaries in one transaction: one commit each would dominate the set-up.
        std::vector<std::int64_t> benef;
        {
            auto db = get_connection();
            SQLite::Transaction tx(*db);
            SQLite::Statement ins(*db, "INSERT INTO beneficiarios (rif, nombre) VALUES (?, ?)");
            for (int i = 0; i < kBeneficiaries; ++i) {
                char rif[16];
                std::snprintf(rif, sizeof rif, "V%09d", i + 1);
                ins.bind(1, rif);
                ins.bind(2, "BENEFICIARIO " + std::to_string(i));
                ins.exec();
                ins.reset();
                benef.push_back(db->getLastInsertRowid());
            }
            tx.commit();
        }

        entries = quorvi::bench::bench_lines(write_pid, benef);
        std::vector<BatchEntry> stored = entries;
        for (auto& e : stored) e.periodo_id = read_pid;
        insertar_retenciones_batch(stored);
    }
    ~Fixture() {
        set_base_dir({});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_InsertarRetencionesBatch(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        insertar_retenciones_batch(f.entries);
        state.PauseTiming();
        eliminar_retenciones_periodo(f.write_pid);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_GetRetencionesPeriodo(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto rows = get_retenciones_periodo(f.read_pid);
        if (rows.size() != static_cast<std::size_t>(kLines))
            state.SkipWithError("wrong number of lines");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_GetResumenPeriodo(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(get_resumen_periodo(f.read_pid));
}

void BM_GetResumenPorConcepto(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(get_resumen_por_concepto(f.read_pid));
}

void BM_GetResumenPorBeneficiario(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(get_resumen_por_beneficiario(f.read_pid));
}

BENCHMARK(BM_InsertarRetencionesBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_GetRetencionesPeriodo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_GetResumenPeriodo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetResumenPorConcepto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetResumenPorBeneficiario)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
