#pragma once
// The shared main of the window benchmarks: offscreen Qt, the program's allocator settings, then
// every benchmark; `after` runs once they are done, before the application object goes away.

#include <functional>

#include "scripted_dialogs.h"  // the dialogs the benchmarks pass: every question answered no

namespace quorvi {
int run_ui_benchmarks(int argc, char** argv, const std::function<void()>& after = {});
}  // namespace quorvi
