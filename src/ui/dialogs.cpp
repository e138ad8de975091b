#include "ui/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTranslator>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// A message box sizes itself to its text, and a short text leaves its title bar too narrow for the
// title beside the window manager's icon and buttons. A spacer as wide as the title needs keeps
// the box at least that wide.
void make_room_for_title(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    grid->addItem(new QSpacerItem(title_bar_width(box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

int title_bar_width(const QString& title) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    // Title bars draw the title somewhat larger than the window's text, after an icon and before
    // three buttons.
    return QFontMetrics(bold).horizontalAdvance(title) * 6 / 5 + 150;
}

// Buttons carry the program's own Spanish texts, written without diacritics like every other text.
void QtDialogs::message(QWidget* parent, MsgKind kind, const QString& title, const QString& text) {
    const QMessageBox::Icon icon = kind == MsgKind::Error     ? QMessageBox::Critical
                                   : kind == MsgKind::Warning ? QMessageBox::Warning
                                                              : QMessageBox::Information;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    make_room_for_title(box);
    box.exec();
}

bool QtDialogs::ask(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Si"));
    box.button(QMessageBox::No)->setText(QStringLiteral("No"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    make_room_for_title(box);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::open_file(QWidget* parent, const std::vector<FileFilter>& filters,
                             const QString& title, const QString& dir) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter_string(filters));
}

void QtDialogs::report(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& lines) {
    QDialog dlg(parent);
    dlg.setWindowTitle(title);
    dlg.resize(640, 380);
    auto* lay = new QVBoxLayout(&dlg);
    auto* intro = new QLabel(text, &dlg);
    intro->setWordWrap(true);
    lay->addWidget(intro);
    auto* list = new QPlainTextEdit(lines.join(u'\n'), &dlg);
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setAccessibleName(title);
    lay->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(&dlg);
    auto* copy = buttons->addButton(QStringLiteral("Copiar lista"), QDialogButtonBox::ActionRole);
    auto* close = buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    QObject::connect(copy, &QPushButton::clicked, &dlg,
                     [&lines] { QGuiApplication::clipboard()->setText(lines.join(u'\n')); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    lay->addWidget(buttons);
    dlg.exec();
}

QString QtDialogs::choose_folder(QWidget* parent, const QString& title, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

std::optional<QString> QtDialogs::password(QWidget* parent, const QString& title,
                                           const QString& label) {
    bool ok = false;
    QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
}

bool install_spanish_translations(QCoreApplication& app) {
    auto* qt = new QTranslator(&app);
    if (!qt->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

QString filter_string(const std::vector<FileFilter>& filters) {
    QStringList parts;
    for (const auto& f : filters)
        parts << f.name + QStringLiteral(" (") + f.patterns + QStringLiteral(")");
    return parts.join(QStringLiteral(";;"));
}

}  // namespace quorvi
