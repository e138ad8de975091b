// Entry point: builds the main window and runs its event loop until the window is closed. A failure
// while starting is printed on stderr, shown in an "Error" box, and ends the program with status 1.

#include <QApplication>
#include <iostream>

#include "app_memory.h"
#include "rules/numeric_locale.h"
#include "ui/agents.h"
#include "ui/app.h"

int main(int argc, char** argv) {
    quorvi::keep_freed_memory();
    QApplication qapp(argc, argv);
    quorvi::numeros_en_c();
    quorvi::install_spanish_translations(qapp);
    quorvi::setup_installation(qapp);
    quorvi::QtDialogs dialogs;
    std::unique_ptr<quorvi::App> app = quorvi::start_app(dialogs, std::cerr);
    if (!app) return 1;
    app->show();
    return QApplication::exec();
}
