// Vouchers of a period of 2,000 beneficiaries (two lines each): gathered from storage and written
// as one PDF per beneficiary, and as one PDF of 2,000 pages. Target: under 3 s. The work runs on
// several threads: the CPU figure is the whole process's.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "app_memory.h"
#include "database/database.h"
#include "output/documents.h"
#include "output/pdf.h"
#include "rules/numeric_locale.h"

using namespace quorvi;

namespace {

constexpr int BENEFICIARIES = 2000;

// A base directory whose period 2025-03 holds two lines of each of BENEFICIARIES beneficiaries.
class Period {
public:
    Period() {
        set_base_dir(base_.path().toStdString());
        init_db();
        periodo = get_or_create_periodo(2025, 3);
        const std::int64_t pid = periodo.get_int("id");
        // Beneficiaries and lines stored in one transaction, as an import does.
        std::vector<NewBeneficiary> nuevos;
        std::vector<ImportLine> lineas;
        for (int b = 0; b < BENEFICIARIES; ++b) {
            const std::string num = std::to_string(100000000 + b);
            nuevos.push_back({"V" + num, "BENEFICIARIO NUMERO " + num});
            for (int k = 0; k < 2; ++k) {
                ImportLine l;
                BatchEntry& e = l.linea;
                e.periodo_id = pid;
                e.numero_factura = std::to_string(b * 2 + k + 1);
                e.numero_control = e.numero_factura;
                e.fecha_operacion = k ? "15/03/2025" : "02/03/2025";
                e.codigo_concepto = "002";
                e.monto_operacion = 1000.0 + b * 1.37 + k;
                e.porcentaje_retencion = 3;
                e.monto_retenido = e.monto_operacion * 0.03 - 107.5;
                e.sustraendo = 107.5;
                e.origen = "IMPORTADO_MEDICOS";
                l.nuevo = static_cast<std::size_t>(b);
                lineas.push_back(std::move(l));
            }
        }
        guardar_importacion(nuevos, lineas);
    }
    PeriodRecord periodo;
    QTemporaryDir base_;
};

Period& period() {
    static Period p;
    return p;
}

// One PDF per beneficiary, as the dialog writes them by default, on `threads` threads (0: one per
// core).
void vouchers_each(benchmark::State& state, unsigned threads) {
    Period& p = period();
    for (auto _ : state) {
        QTemporaryDir out;
        auto cs = comprobantes_periodo(p.periodo);
        emitir(cs);  // numbered through the register, as the dialog does
        const std::size_t n =
            escribir_comprobantes_por_beneficiario(cs, out.path().toStdString(), {}, threads);
        if (cs.size() != BENEFICIARIES || n != cs.size())
            state.SkipWithError("wrong voucher count");
    }
}

void vouchers_one_file(benchmark::State& state, unsigned threads) {
    Period& p = period();
    for (auto _ : state) {
        QTemporaryDir out;
        auto cs = comprobantes_periodo(p.periodo);
        emitir(cs);
        escribir_comprobantes_pdf(cs, out.filePath(QStringLiteral("todos.pdf")).toStdString(), {},
                                  threads);
    }
}

void BM_VouchersOneFileEach(benchmark::State& state) { vouchers_each(state, 0); }
BENCHMARK(BM_VouchersOneFileEach)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_VouchersOneFile(benchmark::State& state) { vouchers_one_file(state, 0); }
BENCHMARK(BM_VouchersOneFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same on one thread: what the work costs without spreading it over the cores.
void BM_VouchersOneFileEachOneThread(benchmark::State& state) { vouchers_each(state, 1); }
BENCHMARK(BM_VouchersOneFileEachOneThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_VouchersOneFileOneThread(benchmark::State& state) { vouchers_one_file(state, 1); }
BENCHMARK(BM_VouchersOneFileOneThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    keep_freed_memory();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    quorvi::numeros_en_c();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
