#pragma once
// The shared main of the window benchmarks: offscreen Qt, the program's allocator settings, then
// every benchmark; `after` runs once they are done, before the application object goes away.

#include <QString>
#include <functional>
#include <vector>

#include "ui/dialogs.h"

namespace quorvi {
int run_ui_benchmarks(int argc, char** argv, const std::function<void()>& after = {});

// Dialogs that show nothing: every question is answered no, no file or folder is chosen, and the
// last message is kept for a benchmark that needs to say why it stopped.
struct SilentDialogs : Dialogs {
    QString last;
    void message(QWidget*, MsgKind, const QString& title, const QString& text) override {
        last = title + QStringLiteral(": ") + text;
    }
    bool ask(QWidget*, const QString&, const QString&) override { return false; }
    QString open_file(QWidget*, const std::vector<FileFilter>&, const QString&,
                      const QString&) override {
        return {};
    }
    void report(QWidget*, const QString& title, const QString&, const QStringList&) override {
        last = title;
    }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
};
}  // namespace quorvi
