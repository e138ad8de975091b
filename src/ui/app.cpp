#include "ui/app.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "database/database.h"
#include "declaration/declaration.h"
#include "rules/rules.h"
#include "ui/amount_format.h"
#include "ui/period_dialog.h"
#include "ui/sidebar.h"
#include "ui/window_fit.h"

namespace quorvi {

namespace {

struct PageDef {
    const char* key;
    const char* label;
    void (App::*build)();
};

// The sidebar's pages, in sidebar order.
const PageDef PAGES[] = {
    {"dashboard", "Inicio", &App::_pg_dash},
    {"config", "Configuracion", &App::_pg_config},
    {"beneficiarios", "Beneficiarios", &App::_pg_benef},
    {"importar", "Importar Datos", &App::_pg_import},
    {"retenciones", "Retenciones", &App::_pg_ret},
    {"genxml", "Generar XML", &App::_pg_xml},
    {"reportes", "Reportes", &App::_pg_rep},
    {"historial", "Historial XML", &App::_pg_hist},
};

}  // namespace

QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// --- Start-up ----------------------------------------------------------------------------------

App::App(Dialogs& dialogs_, QWidget* parent) : QMainWindow(parent), dialogs(dialogs_) {
    aplicar_formato_montos_guardado();
    offer_restore();
    init_db();
    limpiar_temporales_declaracion();
    setWindowTitle(APP_NAME + QStringLiteral(" v") + APP_VER);
    // A first window no larger than the screen's free area, so that its foot (the status line, the
    // buttons under the tables) is never off screen.
    const WindowSizes sizes = window_sizes(available_screen_area());
    resize(sizes.first);
    setMinimumSize(sizes.minimum);
    apply_light_theme();

    // The icon is optional: any failure here leaves the default icon and says nothing.
    try {
        const auto ico = _base_dir() / ICON_FILE;
        if (std::filesystem::exists(ico)) {
            const QString path = qpath(ico);
            QTimer::singleShot(200, this, [this, path] {
                try {
                    QIcon icon(path);
                    if (!icon.isNull()) setWindowIcon(icon);
                } catch (...) {
                }
            });
        }
    } catch (...) {
    }

    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);
    setCentralWidget(central);

    std::vector<std::pair<QString, QString>> pages;
    for (const auto& p : PAGES)
        pages.emplace_back(QString::fromUtf8(p.key), QString::fromUtf8(p.label));
    sidebar_ =
        new Sidebar(central, pages, [this](const QString& key) { guard([&] { _nav(key); }); });
    navbtns = sidebar_->buttons();
    grid->addWidget(sidebar_, 0, 0, 2, 1);

    content = new QFrame(central);
    content->setObjectName(QStringLiteral("content"));
    content->setStyleSheet(
        QStringLiteral("QFrame#content { background-color: %1; border: none; }").arg(CONTENT_BG));
    content_lay_ = new QVBoxLayout(content);
    content_lay_->setContentsMargins(0, 0, 0, 0);
    content_lay_->setSpacing(0);
    grid->addWidget(content, 0, 1);

    sbar = new StatusBar(central);
    // The status line spans both columns and is drawn over the sidebar's foot, so that its left
    // text stays readable.
    grid->addWidget(sbar, 1, 0, 1, 2);
    sbar->raise();

    install_shortcuts();

    _init_periodo();
    _nav(QStringLiteral("dashboard"));
}

App::~App() = default;

void App::guard(const std::function<void()>& action, QWidget* over) {
    // A message box runs its own event loop, and assistive technology can still press a button
    // of the window or of a dialog behind it. An action started while another one is running
    // would work on widgets the first may already have destroyed: it is dropped.
    if (acting_) return;
    acting_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{acting_};
    run_caught(action, over);
    // What the window itself changed is not somebody else's change.
    note_data_version();
}

void App::run_caught(const std::function<void()>& work, QWidget* over) {
    QString text;
    bool changed_meanwhile = false;
    try {
        work();
        return;
    } catch (const LineaCambiada& e) {
        text = QString::fromStdString(e.what());
        changed_meanwhile = true;
    } catch (const std::exception& e) {
        text = QString::fromStdString(texto_error(e));
    } catch (...) {
        text = QStringLiteral("Error desconocido");
    }
    try {
        dialogs.error(over ? over : this, text);
    } catch (...) {
    }
    // Another accountant changed lines the page showed: once the failed action has unwound (it
    // may be running inside the table's model), the page lists them again as stored.
    if (changed_meanwhile)
        QTimer::singleShot(0, this, [this] {
            guard([this] {
                if (page_) page_->reread();
            });
        });
}

// --- Frame and navigation ----------------------------------------------------------------------

void App::_nav(const QString& key) {
    _clear();
    sidebar_->mark(key);
    cur_section = key;
    for (const auto& page : PAGES) {
        if (key == QLatin1String(page.key)) {
            (this->*page.build)();
            break;
        }
    }
}

void App::_clear() {
    // Widgets are detached at once and deleted on the next turn of the event loop, since the
    // action that navigates may be running inside one of them (a combo box choosing a period).
    while (QLayoutItem* item = content_lay_->takeAt(0)) delete item;
    for (QWidget* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    page_ = nullptr;
}

QFrame* App::_header(const QString& title, const QString& sub) {
    return page_ ? page_->header(title, sub) : nullptr;
}

QFrame* App::_card(const QString& extra_style) {
    return page_ ? page_->card(extra_style) : nullptr;
}

void App::focus_periodo() {
    // The combo box that had the focus was rebuilt with the page: its successor takes it, rather
    // than the first button of the sidebar.
    auto* c = page_ ? page_->findChild<QComboBox*>(QStringLiteral("periodo_combo")) : nullptr;
    if (!c) return;
    activateWindow();
    c->setFocus(Qt::OtherFocusReason);
}

bool App::is_marked(const QPushButton* b) { return Sidebar::is_marked(b); }

void App::_init_periodo() {
    if (!cur_periodo) {
        const std::tm now = local_now();
        cur_periodo = get_or_create_periodo(now.tm_year + 1900, now.tm_mon + 1);
    }
    _update_sbar();
}

void App::_update_sbar() {
    name_agent(*this);
    if (!cur_periodo) return;
    const std::optional<double> ut =
        cur_periodo->is_null("valor_ut")
            ? std::nullopt
            : std::optional<double>(cur_periodo->get_double("valor_ut"));
    const QString declarado = es_declarado(*cur_periodo) ? QStringLiteral(" DECLARADO") : QString();
    sbar->right(QStringLiteral("Periodo: %1 | UT: Bs. %2 | %3 v%4")
                    .arg(QString::fromStdString(cur_periodo->get_text("periodo")) + declarado,
                         QString::fromStdString(fmt(ut)), APP_NAME, APP_VER));
}

// --- Period selector ---------------------------------------------------------------------------

void App::_on_per_chg(const QString& val) {
    for (auto& p : get_all_periodos()) {
        if (QString::fromStdString(p.get_text("periodo")) != val) continue;
        cur_periodo = std::move(p);
        _update_sbar();
        if (cur_section) _nav(QString(*cur_section));
        focus_periodo();
        return;
    }
}

void App::_dlg_new_per() {
    _per_dlg = open_period_dialog(
        this, [this](const std::function<void()>& fn, QWidget* over) { guard(fn, over); },
        [this](std::int64_t y, std::int64_t m, QDialog* dlg) {
            cur_periodo = get_or_create_periodo(y, m);
            _init_periodo();
            dlg->close();
            if (cur_section) _nav(QString(*cur_section));
            focus_periodo();
        });
}

}  // namespace quorvi
