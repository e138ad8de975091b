#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace quorvi {

void QtDialogs::message(QWidget* parent, MsgKind kind, const QString& title, const QString& text) {
    switch (kind) {
        case MsgKind::Error:
            QMessageBox::critical(parent, title, text);
            break;
        case MsgKind::Warning:
            QMessageBox::warning(parent, title, text);
            break;
        case MsgKind::Info:
            QMessageBox::information(parent, title, text);
            break;
    }
}

bool QtDialogs::ask(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::open_file(QWidget* parent, const std::vector<FileFilter>& filters,
                             const QString& title) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter_string(filters));
}

QString QtDialogs::choose_folder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

QString filter_string(const std::vector<FileFilter>& filters) {
    QStringList parts;
    for (const auto& f : filters)
        parts << f.name + QStringLiteral(" (") + f.patterns + QStringLiteral(")");
    return parts.join(QStringLiteral(";;"));
}

}  // namespace quorvi
