// GoogleTest entry point for the window tests: one QApplication, offscreen unless told otherwise.

#include <gtest/gtest.h>
#include <QApplication>
#include "rules/numeric_locale.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quorvi::numeros_en_c();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
