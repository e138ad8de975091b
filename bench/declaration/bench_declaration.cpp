// 100,000 selected lines built and written as a declaration (text, file, history row and
// remembered folder) on a fresh database. Target: under 0.3 s per declaration.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/database.h"
#include "declaration/declaration.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvi;

// Times turning a large set of withholding records into a declaration, once with the writing to
// disk and once without. Both benchmarks build the same seeded records before their timed loops,
// so generating input costs nothing in the figures. The first also needs a base folder, a database
// and a period in place before it can write; the second touches none of these.
constexpr std::size_t kLines = 100000;

std::vector<WithholdingRecord> make_lines() {
    // One key list is shared by all the records through the pointer; the positions given to set_at
    // below follow this order, so a key moved here must move there too.
    auto keys = std::make_shared<const Record::Keys>(Record::Keys{
        "id", "rif", "numero_factura", "numero_control", "fecha_operacion", "codigo_concepto",
        "monto_operacion", "porcentaje_retencion", "monto_retenido"});
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> cents(100, 10000000);
    std::vector<WithholdingRecord> lines;
    lines.reserve(kLines);
    for (std::size_t i = 0; i < kLines; ++i) {
        WithholdingRecord r(keys);
        // Drawn as whole cents, from 1.00 to 100000.00: a draw of 12345 gives 123.45.
        const double monto = cents(rng) / 100.0;
        r.set_at(0, static_cast<std::int64_t>(i + 1));
        std::string rif(1, 'V');
        // The remainder repeats 5000 identifiers, V100000000 to V100004999, so each appears on 20
        // lines.
        rif += std::to_string(100000000 + i % 5000);
        r.set_at(1, rif);
        r.set_at(2, "FAC-" + std::to_string(i) + (i % 10 == 0 ? "-\u00f1" : ""));
        r.set_at(3, "00-" + std::to_string(i));
        r.set_at(4, std::to_string(1 + i % 28) + "/03/2025");
        r.set_at(5, std::string(i % 3 == 0 ? "055" : "002"));
        r.set_at(6, monto);
        r.set_at(7, i % 3 == 0 ? 2.0 : 3.0);
        r.set_at(8, monto * 0.03);
        lines.push_back(std::move(r));
    }
    return lines;
}

void BM_Declaracion100k(benchmark::State& state) {
    const fs::path base =
        fs::temp_directory_path() / ("quorvi_bench_decl_" + std::to_string(std::random_device{}()));
    fs::create_directories(base);
    // Must come before init_db, so that the database is created under the temporary folder.
    set_base_dir(base);
    init_db();
    const std::int64_t pid = get_or_create_periodo(2025, 3).get_int("id");
    const std::vector<WithholdingRecord> lines = make_lines();
    const std::string carpeta = (base / "salida").string();

    std::size_t bytes = 0;
    for (auto _ : state) {
        Declaracion d = construir_declaracion("J-12345678-9", "202503", lines);
        ResultadoXml res = escribir_declaracion(d, pid, "202503", carpeta);
        benchmark::DoNotOptimize(res.total_monto);
        // Overwritten on each pass, so the counter below reports the last file's size.
        bytes = fs::file_size(res.ruta);
    }
    state.counters["lines"] = static_cast<double>(kLines);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;

    set_base_dir({});
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    fs::remove_all(base, ec);
}
BENCHMARK(BM_Declaracion100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The text alone, to tell building from writing.
void BM_Construir100k(benchmark::State& state) {
    const std::vector<WithholdingRecord> lines = make_lines();
    for (auto _ : state) {
        Declaracion d = construir_declaracion("J-12345678-9", "202503", lines);
        benchmark::DoNotOptimize(d.lineas.data());
    }
}
BENCHMARK(BM_Construir100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
