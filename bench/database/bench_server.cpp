// The office server's storage of a large period, against a local throwaway server that keeps its
// default durability: the import of 100,000 lines (the check of repeated lines and the bulk load in
// one transaction), the bulk load alone, a period's lines as records and as the withholdings page
// lists them, and the period's summary. Without the server binaries every benchmark says so and
// skips.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_memory.h"
#include "bench_lines.h"
#include "database/pg_storage.h"
#include "pg_server.h"

namespace {

using namespace quorvi;

using quorvi::bench::kBeneficiaries;
using quorvi::bench::kLines;

// One agent on the server with a period of kLines lines to read and an empty one to write into:
// the same lines as the file's storage benchmark.
struct Fixture {
    std::unique_ptr<PgStorage> pg;
    std::int64_t read_pid = 0;
    std::int64_t write_pid = 0;
    std::vector<BatchEntry> entries;
    std::string missing;  // why there is no server

    Fixture() {
        keep_freed_memory();  // as the program does at start
        setenv("QUORVI_PG_DURABLE", "1", 1);
        testing::PgTestServer* server = testing::PgTestServer::instance();
        if (!server) {
            missing = testing::PgTestServer::missing_text();
            return;
        }
        pg = std::make_unique<PgStorage>(server->fresh_database(), "agente");
        pg->init_db();
        read_pid = pg->get_or_create_periodo(2026, 1).get_int("id");
        write_pid = pg->get_or_create_periodo(2026, 2).get_int("id");
        std::vector<NewBeneficiary> nuevos;
        for (int i = 0; i < kBeneficiaries; ++i) {
            char rif[16];
            std::snprintf(rif, sizeof rif, "V%09d", i + 1);
            nuevos.push_back({rif, "BENEFICIARIO " + std::to_string(i)});
        }
        pg->guardar_importacion(nuevos, {});
        std::vector<std::int64_t> benef;
        for (const auto& b : pg->get_all_beneficiarios(false)) benef.push_back(b.get_int("id"));

        entries = quorvi::bench::bench_lines(write_pid, benef);
        std::vector<BatchEntry> stored = entries;
        for (auto& e : stored) e.periodo_id = read_pid;
        pg->insertar_retenciones_batch(stored);
    }
};

Fixture& fixture(benchmark::State& state) {
    static Fixture f;
    if (!f.pg) state.SkipWithError(f.missing.c_str());
    return f;
}

// An import as the import page stores it: every line checked against the period's, then stored.
void BM_ServidorImportar(benchmark::State& state) {
    Fixture& f = fixture(state);
    if (!f.pg) return;
    std::vector<ImportLine> lines;
    for (const BatchEntry& e : f.entries) lines.push_back(ImportLine{e, std::nullopt, true});
    for (auto _ : state) {
        if (!f.pg->guardar_importacion({}, lines).empty())
            state.SkipWithError("lines found repeated");
        state.PauseTiming();
        f.pg->eliminar_retenciones_periodo(f.write_pid);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ServidorInsertarBatch(benchmark::State& state) {
    Fixture& f = fixture(state);
    if (!f.pg) return;
    for (auto _ : state) {
        f.pg->insertar_retenciones_batch(f.entries);
        state.PauseTiming();
        f.pg->eliminar_retenciones_periodo(f.write_pid);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ServidorListar(benchmark::State& state) {
    Fixture& f = fixture(state);
    if (!f.pg) return;
    for (auto _ : state) {
        auto rows = f.pg->get_retenciones_periodo(f.read_pid);
        if (rows.size() != static_cast<std::size_t>(kLines))
            state.SkipWithError("wrong number of lines");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The Withholdings page's own listing: compact, with each line's version noted.
void BM_ServidorListarPagina(benchmark::State& state) {
    Fixture& f = fixture(state);
    if (!f.pg) return;
    for (auto _ : state) {
        const LineList lines = f.pg->listar_retenciones_periodo(f.read_pid);
        if (lines.size() != static_cast<std::size_t>(kLines))
            state.SkipWithError("wrong number of lines");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ServidorResumen(benchmark::State& state) {
    Fixture& f = fixture(state);
    if (!f.pg) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.pg->get_resumen_periodo(f.read_pid));
        benchmark::DoNotOptimize(f.pg->get_resumen_periodo(f.read_pid, true));
    }
}

BENCHMARK(BM_ServidorImportar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ServidorInsertarBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ServidorListar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ServidorListarPagina)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ServidorResumen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
