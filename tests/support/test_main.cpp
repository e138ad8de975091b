// GoogleTest entry point of the core tests: the process takes the user's locale as the program does
// (the desktop toolkit sets every category from the environment), LC_NUMERIC put back to "C" as
// the program puts it, so that a run under es_VE.UTF-8 tests what users run.
#include <gtest/gtest.h>

#include <clocale>

#include "rules/numeric_locale.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    quorvi::numeros_en_c();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
