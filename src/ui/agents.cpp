#include "ui/agents.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "database/database.h"
#include "ui/app.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

const QString RECENT_KEY = QStringLiteral("agentes/recientes");

// Tests point QSettings' user folder elsewhere with QSettings::setPath.
QSettings settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, ORG_NAME, APP_ID);
}

QString clean(const QString& dir) { return QDir::cleanPath(QFileInfo(dir).absoluteFilePath()); }

fs::path to_path(const QString& dir) { return fs::path(dir.toStdString()); }

// "NOMBRE (RIF)", either part left out when empty.
QString agent_label() {
    const ConfigRecord cfg = get_config();
    const QString nombre = QString::fromStdString(cfg.get_text("nombre_agente"));
    const QString rif = QString::fromStdString(cfg.get_text("rif_agente"));
    if (rif.isEmpty()) return nombre;
    if (nombre.isEmpty()) return rif;
    return QStringLiteral("%1 (%2)").arg(nombre, rif);
}

}  // namespace

void setup_installation(QApplication&) {
    QCoreApplication::setOrganizationName(ORG_NAME);
    QCoreApplication::setApplicationName(APP_ID);
    QGuiApplication::setApplicationDisplayName(APP_NAME);
    QGuiApplication::setDesktopFileName(DESKTOP_ID);
    // Installed, the icon comes from the icon theme; a window icon file beside the executable
    // still takes its place (App).
    const QIcon themed = QIcon::fromTheme(DESKTOP_ID);
    if (!themed.isNull()) QGuiApplication::setWindowIcon(themed);
    set_user_data_dir(to_path(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    remember_folder(data_folder());
}

QStringList recent_folders() {
    QStringList out;
    for (const QString& dir : settings().value(RECENT_KEY).toStringList())
        if (QFileInfo(dir).isDir() && !out.contains(dir)) out << dir;
    return out;
}

void remember_folder(const QString& dir) {
    const QString d = clean(dir);
    QStringList list = settings().value(RECENT_KEY).toStringList();
    list.removeAll(d);
    list.prepend(d);
    while (list.size() > RECENT_MAX) list.removeLast();
    settings().setValue(RECENT_KEY, list);
}

QString data_folder() { return qpath(_base_dir()); }
QString data_file() { return QString::fromStdString(get_db_path()); }

QString about_text() {
    return QStringLiteral(
               "%1 v%2\nRetenciones de ISLR (Decreto 1808) y su declaracion XML para "
               "el SENIAT.\n\nAgente: %3\nArchivo de datos: %4\nLas copias de "
               "seguridad se guardan en la misma carpeta.")
        .arg(APP_NAME, APP_VER, agent_label(), data_file());
}

void name_agent(App& app) {
    const ConfigRecord cfg = get_config();
    const QString nombre = QString::fromStdString(cfg.get_text("nombre_agente"));
    QString title = APP_NAME + QStringLiteral(" v") + APP_VER;
    if (!nombre.isEmpty()) title += QStringLiteral(" - ") + nombre;
    app.setWindowTitle(title);
    app.sbar->agent(agent_label());
    app.sbar->setToolTip(QStringLiteral("Datos: %1").arg(data_file()));
}

void open_agent_folder(App& app, const QString& dir) {
    const fs::path target = to_path(clean(dir));
    std::error_code ec;
    fs::create_directories(target, ec);
    if (!fs::is_directory(target))
        throw std::runtime_error(
            QStringLiteral("No se pudo abrir la carpeta %1").arg(qpath(target)).toStdString());
    const fs::path before = _base_dir();
    set_base_dir(target);
    std::optional<PeriodRecord> periodo;
    try {
        app.offer_restore();
        init_db();
        const std::tm now = local_now();
        periodo = get_or_create_periodo(now.tm_year + 1900, now.tm_mon + 1);
    } catch (...) {
        set_base_dir(before);
        throw;
    }
    // Nothing of the other agent stays: its period, its loaded preview, its page.
    app.cur_periodo = std::move(periodo);
    app._preview.clear();
    app._init_periodo();
    // The folder left stays at hand, right after the one opened.
    remember_folder(qpath(before));
    remember_folder(qpath(target));
    app.sbar->left(QStringLiteral("Datos: %1").arg(data_file()));
    app._nav(QStringLiteral("dashboard"));
}

QDialog* open_agents_dialog(App& app) {
    QDialog* dlg = make_dialog(&app, QStringLiteral("Empresas"), 560, 330);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(16, 14, 16, 14);
    lay->setSpacing(8);
    auto* title =
        make_label(dlg, QStringLiteral("Carpetas de datos usadas recientemente:"), 12, true, NAVY);
    lay->addWidget(title);

    auto* list = new QListWidget(dlg);
    list->setObjectName(QStringLiteral("agentes_lista"));
    name_field(title, list);
    const QString current = clean(data_folder());
    QStringList folders = recent_folders();
    folders.removeAll(current);
    folders.prepend(current);
    for (const QString& f : folders) {
        auto* item =
            new QListWidgetItem(f == current ? QStringLiteral("%1  (en uso)").arg(f) : f, list);
        item->setData(Qt::UserRole, f);
        item->setToolTip(f);
    }
    list->setCurrentRow(0);
    lay->addWidget(list, 1);

    auto open = [&app, dlg](const QString& dir) {
        app.guard(
            [&] {
                open_agent_folder(app, dir);
                dlg->close();
            },
            dlg);
    };
    auto open_selected = [list, open] {
        if (QListWidgetItem* item = list->currentItem()) open(item->data(Qt::UserRole).toString());
    };
    QObject::connect(list, &QListWidget::itemActivated, dlg, [open_selected] { open_selected(); });

    auto* abrir = make_button(dlg, QStringLiteral("Abrir"), {.bg = TEAL, .w = 100}, open_selected);
    abrir->setObjectName(QStringLiteral("agentes_abrir"));
    abrir->setDefault(true);
    auto* otra = make_button(
        dlg, QStringLiteral("Otra carpeta..."), {.bg = BLUE, .w = 130}, [&app, dlg, open] {
            const QString dir =
                app.dialogs.choose_folder(dlg, QStringLiteral("Carpeta de datos de la empresa"));
            if (!dir.isEmpty()) open(dir);
        });
    otra->setObjectName(QStringLiteral("agentes_otra"));
    auto* cancelar = make_button(dlg, QStringLiteral("Cancelar"), {.bg = GRAY, .w = 90},
                                 [dlg] { dlg->reject(); });
    cancelar->setObjectName(QStringLiteral("agentes_cancelar"));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(abrir);
    buttons->addWidget(otra);
    buttons->addWidget(cancelar);
    lay->addLayout(buttons);
    dlg->show();
    list->setFocus(Qt::OtherFocusReason);
    return dlg;
}

}  // namespace quorvi
