#include "ui/agents.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "database/database.h"
#include "ui/app.h"
#include "ui/folder_memory.h"
#include "ui/server_dialog.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

const QString RECENT_KEY = QStringLiteral("agentes/recientes");

QString clean(const QString& dir) { return QDir::cleanPath(QFileInfo(dir).absoluteFilePath()); }

fs::path to_path(const QString& dir) { return fs::path(dir.toStdString()); }

// "NOMBRE (RIF)", either part left out when empty.
QString agent_label(const std::string& nombre_agente, const std::string& rif_agente) {
    const QString nombre = QString::fromStdString(nombre_agente);
    const QString rif = QString::fromStdString(rif_agente);
    if (rif.isEmpty()) return nombre;
    if (nombre.isEmpty()) return rif;
    return QStringLiteral("%1 (%2)").arg(nombre, rif);
}

QString agent_label() {
    const ConfigRecord cfg = get_config();
    return agent_label(cfg.get_text("nombre_agente"), cfg.get_text("rif_agente"));
}

// What the list of agents says of a folder: its agent, read from its database without touching
// it, or that it holds none.
QString folder_agent(const QString& dir) {
    const std::optional<AgentInfo> a = leer_agente(to_path(dir));
    if (!a) return QStringLiteral("%1 (sin datos)").arg(QFileInfo(dir).fileName());
    const QString label = agent_label(a->nombre, a->rif);
    return label.isEmpty() ? QStringLiteral("(sin nombre)") : label;
}

// Draws an agent of the list on two lines: its name and RIF, and below, smaller and grey, its
// folder.
class AgentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString title = o.text;
        o.text.clear();
        const QWidget* w = o.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, w);
        const bool lit = o.state & QStyle::State_Selected;
        const QRect r = o.rect.adjusted(8, 3, -8, -3);
        const int half = r.height() / 2;
        p->save();
        QFont f = pixel_font(o.font, 13, true);
        p->setFont(f);
        p->setPen(lit ? o.palette.color(QPalette::HighlightedText) : QColor(NAVY));
        const QRect top(r.left(), r.top(), r.width(), half);
        p->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(title, Qt::ElideRight, r.width()));
        f = pixel_font(o.font, 11, false);
        p->setFont(f);
        p->setPen(lit ? o.palette.color(QPalette::HighlightedText) : QColor(GRAY));
        const QRect bottom(r.left(), r.top() + half, r.width(), r.height() - half);
        p->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(index.data(Qt::UserRole).toString(), Qt::ElideMiddle,
                                               r.width()));
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 44};
    }
};

}  // namespace

QSettings app_settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, ORG_NAME, APP_ID);
}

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

void forget_folder(const QString& dir) {
    QStringList list = app_settings().value(RECENT_KEY).toStringList();
    list.removeAll(clean(dir));
    list.removeAll(dir);
    app_settings().setValue(RECENT_KEY, list);
}

QStringList recent_folders() {
    QStringList out;
    for (const QString& dir : app_settings().value(RECENT_KEY).toStringList())
        if (QFileInfo(dir).isDir() && !out.contains(dir)) out << dir;
    return out;
}

void remember_folder(const QString& dir) {
    const QString d = clean(dir);
    QStringList list = app_settings().value(RECENT_KEY).toStringList();
    list.removeAll(d);
    list.prepend(d);
    while (list.size() > RECENT_MAX) list.removeLast();
    app_settings().setValue(RECENT_KEY, list);
}

QString data_folder() { return qpath(_base_dir()); }
QString data_file() { return QString::fromStdString(get_db_path()); }
QString data_in_use() {
    if (agente_servidor_en_uso()) return QString::fromStdString(storage()->descripcion());
    return data_file();
}

QString about_text() {
    if (agente_servidor_en_uso())
        return QStringLiteral(
                   "%1 v%2\nRetenciones de ISLR (Decreto 1808) y su declaracion XML para "
                   "el SENIAT.\n\nAgente: %3\nDatos en el servidor de la oficina: %4\nLos "
                   "respaldos del servidor se hacen desde \"Empresas\" > \"Servidor de la "
                   "oficina\".")
            .arg(APP_NAME, APP_VER, agent_label(), data_in_use());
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
    app.sbar->setToolTip(QStringLiteral("Datos: %1").arg(data_in_use()));
}

void open_agent_folder(App& app, const QString& dir) {
    const fs::path target = to_path(clean(dir));
    std::error_code ec;
    fs::create_directories(target, ec);
    if (!fs::is_directory(target))
        throw std::runtime_error(
            QStringLiteral("No se pudo abrir la carpeta %1").arg(qpath(target)).toStdString());
    const fs::path before = _base_dir();
    const std::shared_ptr<Storage> storage_before = storage();
    // The period chosen stays chosen when the other agent has it too.
    const std::string chosen = app.cur_periodo ? app.cur_periodo->get_text("periodo") : "";
    descartar_backup_anticipado();  // a copy of the other agent's database
    set_base_dir(target);
    usar_archivo();  // a folder's agent is its file, also after a server agent
    std::optional<PeriodRecord> periodo;
    try {
        app.offer_restore();
        init_db();
        periodo = period_to_show(chosen);
    } catch (...) {
        set_base_dir(before);
        usar_storage(storage_before);
        throw;
    }
    // The folder left stays at hand, right after the one opened.
    remember_folder(qpath(before));
    remember_folder(qpath(target));
    show_agent(app, std::move(*periodo));
}

PeriodRecord period_to_show(const std::string& chosen) {
    for (auto& p : get_all_periodos())
        if (!chosen.empty() && p.get_text("periodo") == chosen) return std::move(p);
    const std::tm now = local_now();
    return get_or_create_periodo(now.tm_year + 1900, now.tm_mon + 1);
}

void show_agent(App& app, PeriodRecord periodo) {
    // Nothing of the other agent stays: its period, its loaded preview, its page.
    app.cur_periodo = std::move(periodo);
    app._preview.clear();
    app._init_periodo();
    app.sbar->left(QStringLiteral("Datos: %1").arg(data_in_use()));
    app._nav(QStringLiteral("dashboard"));
    app.note_data_version();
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
    list->setItemDelegate(new AgentDelegate(list));
    for (const QString& f : folders) {
        const QString agent = f == current && archivo_en_uso()
                                  ? agent_label() + QStringLiteral("  (en uso)")
                                  : folder_agent(f);
        auto* item = new QListWidgetItem(agent, list);
        item->setData(Qt::UserRole, f);
        item->setData(Qt::AccessibleTextRole, QStringLiteral("%1, carpeta %2").arg(agent, f));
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
            const QString dir = choose_folder_for(app.dialogs, dlg, folder_purpose::EMPRESAS,
                                                  QStringLiteral("Carpeta de datos de la empresa"));
            if (!dir.isEmpty()) open(dir);
        });
    otra->setObjectName(QStringLiteral("agentes_otra"));
    auto* cancelar = make_button(dlg, QStringLiteral("Cancelar"), {.bg = GRAY, .w = 90},
                                 [dlg] { dlg->reject(); });
    cancelar->setObjectName(QStringLiteral("agentes_cancelar"));
    // Forgetting a folder takes it off the list; its data stay where they are. The folder in use
    // cannot be forgotten.
    auto* olvidar = make_button(dlg, QStringLiteral("Olvidar"), {.bg = RED, .w = 90}, [list] {
        QListWidgetItem* item = list->currentItem();
        if (!item || list->row(item) == 0) return;
        forget_folder(item->data(Qt::UserRole).toString());
        delete item;
    });
    olvidar->setObjectName(QStringLiteral("agentes_olvidar"));
    olvidar->setAccessibleName(QStringLiteral("Olvidar la carpeta elegida"));
    olvidar->setToolTip(QStringLiteral("Quita la carpeta de la lista; sus datos no se borran"));
    olvidar->setEnabled(false);
    QObject::connect(list, &QListWidget::currentRowChanged, olvidar,
                     [olvidar](int row) { olvidar->setEnabled(row > 0); });
    // The office's server keeps agents too: its dialog takes this one's place.
    auto* servidor = make_button(dlg, QStringLiteral("Servidor de la oficina..."),
                                 {.bg = NAVY, .w = 190}, [&app, dlg] {
                                     dlg->close();
                                     open_server_dialog(app);
                                 });
    servidor->setObjectName(QStringLiteral("agentes_servidor"));
    servidor->setToolTip(
        QStringLiteral("Los agentes guardados en el servidor PostgreSQL de la oficina, para "
                       "trabajar entre varios"));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(olvidar);
    buttons->addWidget(servidor);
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
