#pragma once
// Dialogs for tests: records every box and chooser shown and answers from queues, never blocking.
//
//   ScriptedDialogs dlg;
//   dlg.answers.push_back(true);             // the next yes/no question is answered yes
//   dlg.files.push_back("/tmp/x.xlsx");      // the next file chooser returns this path
//   dlg.folders.push_back("");               // the next folder chooser is cancelled
//   ... drive the window ...
//   EXPECT_EQ(dlg.last().title, "Error");

#include <QString>
#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ui/dialogs.h"

namespace quorvi::testing {

class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Error, Warning, Info, Ask, OpenFile, ChooseFolder, Report };

    struct Shown {
        Kind kind;
        QString title;
        QString text;       // empty for choosers
        QWidget* parent;    // the widget the box was placed over
        QString filters;    // file chooser: "Excel (*.xlsx *.xls);;Todo (*.*)"
        QString dir;        // file chooser: the folder it opened in
        QStringList lines;  // report: its list
    };

    std::vector<Shown> shown;
    std::deque<bool> answers;     // yes/no answers; an empty queue answers no
    std::deque<QString> files;    // file chooser results; an empty queue cancels
    std::deque<QString> folders;  // folder chooser results; an empty queue cancels
    // Runs once while the next message box is "open": what a user (or assistive technology) does
    // behind a modal box.
    std::function<void()> while_open;

    void message(QWidget* parent, MsgKind kind, const QString& title,
                 const QString& text) override {
        const Kind k = kind == MsgKind::Error     ? Kind::Error
                       : kind == MsgKind::Warning ? Kind::Warning
                                                  : Kind::Info;
        shown.push_back({k, title, text, parent, {}});
        if (while_open) std::exchange(while_open, nullptr)();
    }
    bool ask(QWidget* parent, const QString& title, const QString& text) override {
        shown.push_back({Kind::Ask, title, text, parent, {}});
        return pop(answers, false);
    }
    QString open_file(QWidget* parent, const std::vector<FileFilter>& filters,
                      const QString& title = {}, const QString& dir = {}) override {
        shown.push_back({Kind::OpenFile, title, {}, parent, filter_string(filters), dir, {}});
        return pop(files, QString());
    }
    void report(QWidget* parent, const QString& title, const QString& text,
                const QStringList& lines) override {
        shown.push_back({Kind::Report, title, text, parent, {}, {}, lines});
    }
    QString choose_folder(QWidget* parent, const QString& title = {}) override {
        shown.push_back({Kind::ChooseFolder, title, {}, parent, {}});
        return pop(folders, QString());
    }

    // The last box or chooser shown; throws when none was.
    const Shown& last() const {
        if (shown.empty()) throw std::logic_error("no dialog was shown");
        return shown.back();
    }
    // Message boxes only (errors, warnings, information), in order.
    std::vector<Shown> messages() const {
        std::vector<Shown> out;
        for (const auto& s : shown)
            if (s.kind == Kind::Error || s.kind == Kind::Warning || s.kind == Kind::Info)
                out.push_back(s);
        return out;
    }
    void reset() { shown.clear(); }

private:
    template <typename T>
    static T pop(std::deque<T>& q, T fallback) {
        if (q.empty()) return fallback;
        T v = std::move(q.front());
        q.pop_front();
        return v;
    }
};

}  // namespace quorvi::testing
