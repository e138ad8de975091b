#include "scripted_dialogs.h"

#include <stdexcept>
#include <utility>

namespace quorvi::testing {

namespace {

template <typename T>
T pop(std::deque<T>& q, T fallback) {
    if (q.empty()) return fallback;
    T v = std::move(q.front());
    q.pop_front();
    return v;
}

}  // namespace

void ScriptedDialogs::message(QWidget* parent, MsgKind kind, const QString& title,
                              const QString& text) {
    const Kind k = kind == MsgKind::Error     ? Kind::Error
                   : kind == MsgKind::Warning ? Kind::Warning
                                              : Kind::Info;
    shown.push_back({k, title, text, parent, {}, {}, {}});
    if (while_open) std::exchange(while_open, nullptr)();
}

bool ScriptedDialogs::ask(QWidget* parent, const QString& title, const QString& text) {
    shown.push_back({Kind::Ask, title, text, parent, {}, {}, {}});
    return pop(answers, false);
}

QString ScriptedDialogs::open_file(QWidget* parent, const std::vector<FileFilter>& filters,
                                   const QString& title, const QString& dir) {
    shown.push_back({Kind::OpenFile, title, {}, parent, filter_string(filters), dir, {}});
    return pop(files, QString());
}

void ScriptedDialogs::report(QWidget* parent, const QString& title, const QString& text,
                             const QStringList& lines) {
    shown.push_back({Kind::Report, title, text, parent, {}, {}, lines});
}

QString ScriptedDialogs::choose_folder(QWidget* parent, const QString& title, const QString& dir) {
    shown.push_back({Kind::ChooseFolder, title, {}, parent, {}, dir, {}});
    return pop(folders, QString());
}

std::optional<QString> ScriptedDialogs::password(QWidget* parent, const QString& title,
                                                 const QString& label) {
    shown.push_back({Kind::Password, title, label, parent, {}, {}, {}});
    if (passwords.empty()) return std::nullopt;
    return pop(passwords, QString());
}

const ScriptedDialogs::Shown& ScriptedDialogs::last() const {
    if (shown.empty()) throw std::logic_error("no dialog was shown");
    return shown.back();
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::messages() const {
    std::vector<Shown> out;
    for (const auto& s : shown)
        if (s.kind == Kind::Error || s.kind == Kind::Warning || s.kind == Kind::Info)
            out.push_back(s);
    return out;
}

}  // namespace quorvi::testing
