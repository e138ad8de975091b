#pragma once
// Every message box and standard chooser of the window goes through one Dialogs object, so that the
// window can be driven without a person: production passes QtDialogs, tests a scripted one.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QCoreApplication;
class QWidget;

namespace quorvi {

enum class MsgKind { Error, Warning, Info };

// A named file-type filter of the file chooser: {"Excel", "*.xlsx *.xls"}.
struct FileFilter {
    QString name;
    QString patterns;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box over `parent`.
    virtual void message(QWidget* parent, MsgKind kind, const QString& title,
                         const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool ask(QWidget* parent, const QString& title, const QString& text) = 0;
    // One existing file, the chooser opening in `dir` (empty: the platform's choice); empty text
    // when cancelled.
    virtual QString open_file(QWidget* parent, const std::vector<FileFilter>& filters,
                              const QString& title = {}, const QString& dir = {}) = 0;
    // A list the user reads and may copy (one entry per line), under an explanatory text.
    virtual void report(QWidget* parent, const QString& title, const QString& text,
                        const QStringList& lines) = 0;
    // One folder, the chooser opening in `dir` (empty: the platform's choice); empty text when
    // cancelled.
    virtual QString choose_folder(QWidget* parent, const QString& title = {},
                                  const QString& dir = {}) = 0;

    // A password typed in a field that hides it; none when cancelled. The text is not kept.
    virtual std::optional<QString> password(QWidget* parent, const QString& title,
                                            const QString& label) = 0;

    void error(QWidget* parent, const QString& text) {
        message(parent, MsgKind::Error, QStringLiteral("Error"), text);
    }
    void error(QWidget* parent, const QString& title, const QString& text) {
        message(parent, MsgKind::Error, title, text);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) {
        message(parent, MsgKind::Warning, title, text);
    }
    void info(QWidget* parent, const QString& title, const QString& text) {
        message(parent, MsgKind::Info, title, text);
    }
};

// The platform's message boxes and choosers.
class QtDialogs : public Dialogs {
public:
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
};

// Loads Qt's own Spanish texts (standard buttons, file dialogs) whatever the system's locale;
// false when the translation file is not installed, and Qt's texts stay English.
bool install_spanish_translations(QCoreApplication& app);

// How wide a window must be for the window manager's title bar to show `title` whole.
int title_bar_width(const QString& title);

// The filter text of Qt's file dialog: "Excel (*.xlsx *.xls);;Todo (*.*)".
QString filter_string(const std::vector<FileFilter>& filters);

}  // namespace quorvi
