#include "bench_ui_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include "app_memory.h"
#include "database/database.h"
#include "rules/numeric_locale.h"
#include "ui/window_fit.h"

namespace quorvi {

int run_ui_benchmarks(int argc, char** argv, const std::function<void()>& after) {
    keep_freed_memory();  // as the program does at start
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    quorvi::numeros_en_c();
    // The window opens at its first size, as on a desktop: the offscreen screen is smaller.
    available_screen_area = [] { return QSize(1920, 1050); };
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (after) after();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quorvi
