// QPdfWriter lays out text with the platform's fonts, which need a GUI application object.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include "rules/numeric_locale.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    quorvi::numeros_en_c();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
