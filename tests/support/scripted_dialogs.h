#pragma once
// Dialogs for tests, benchmarks and the screenshot tool: records every box and chooser shown and
// answers from queues, never blocking.
//
//   ScriptedDialogs dlg;
//   dlg.answers.push_back(true);             // the next yes/no question is answered yes
//   dlg.files.push_back("/tmp/x.xlsx");      // the next file chooser returns this path
//   dlg.folders.push_back("");               // the next folder chooser is cancelled
//   ... drive the window ...
//   EXPECT_EQ(dlg.last().title, "Error");
//
// With every queue empty it answers no and cancels every chooser, as a benchmark needs.

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "ui/dialogs.h"

namespace quorvi::testing {

class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Error, Warning, Info, Ask, OpenFile, ChooseFolder, Report, Password };

    struct Shown {
        Kind kind;
        QString title;
        QString text;       // empty for choosers
        QWidget* parent;    // the widget the box was placed over
        QString filters;    // file chooser: "Excel (*.xlsx *.xls);;Todo (*.*)"
        QString dir;        // file and folder choosers: the folder it opened in
        QStringList lines;  // report: its list
    };

    std::vector<Shown> shown;
    std::deque<bool> answers;       // yes/no answers; an empty queue answers no
    std::deque<QString> files;      // file chooser results; an empty queue cancels
    std::deque<QString> folders;    // folder chooser results; an empty queue cancels
    std::deque<QString> passwords;  // passwords typed; an empty queue cancels
    // Runs once while the next message box is "open": what a user (or assistive technology) does
    // behind a modal box.
    std::function<void()> while_open;

    void message(QWidget* parent, MsgKind kind, const QString& title, const QString& text) override;
    bool ask(QWidget* parent, const QString& title, const QString& text) override;
    QString open_file(QWidget* parent, const std::vector<FileFilter>& filters,
                      const QString& title = {}, const QString& dir = {}) override;
    void report(QWidget* parent, const QString& title, const QString& text,
                const QStringList& lines) override;
    QString choose_folder(QWidget* parent, const QString& title = {},
                          const QString& dir = {}) override;
    std::optional<QString> password(QWidget* parent, const QString& title,
                                    const QString& label) override;

    // The last box or chooser shown; throws when none was.
    const Shown& last() const;
    // Message boxes only (errors, warnings, information), in order.
    std::vector<Shown> messages() const;
    void reset() { shown.clear(); }
};

}  // namespace quorvi::testing
