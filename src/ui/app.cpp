#include "ui/app.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <ostream>

#include "database/database.h"
#include "rules/rules.h"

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

const QString THEME_TEXT = QStringLiteral("#1A1A1A");

QFont pixel_font(const QFont& base, int px, bool bold) {
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Light appearance with the blue theme for everything the program does not colour itself.
void apply_light_theme() {
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#EBEBEB")));
    pal.setColor(QPalette::WindowText, QColor(THEME_TEXT));
    pal.setColor(QPalette::Base, QColor(QStringLiteral("#F9F9FA")));
    pal.setColor(QPalette::AlternateBase, QColor(TBL_ALT));
    pal.setColor(QPalette::Text, QColor(THEME_TEXT));
    pal.setColor(QPalette::Button, QColor(QStringLiteral("#E5E5E5")));
    pal.setColor(QPalette::ButtonText, QColor(THEME_TEXT));
    pal.setColor(QPalette::Highlight, QColor(QStringLiteral("#3B8ED0")));
    pal.setColor(QPalette::HighlightedText, QColor(WHITE));
    pal.setColor(QPalette::ToolTipBase, QColor(WHITE));
    pal.setColor(QPalette::ToolTipText, QColor(THEME_TEXT));
    pal.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#8A8A8A")));
    QApplication::setPalette(pal);
    QFont f = QApplication::font();
    f.setPixelSize(13);
    QApplication::setFont(f);
}

// Runs a callback on every key release of the watched widget.
class KeyReleaseFilter : public QObject {
public:
    KeyReleaseFilter(QObject* parent, std::function<void()> fn)
        : QObject(parent), fn_(std::move(fn)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyRelease) fn_();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> fn_;
};

// A combo box that draws a white arrow on its coloured drop-down button.
class ArrowCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* e) override {
        QComboBox::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(WHITE));
        const QPointF c(width() - 13.0, height() / 2.0 + 1.0);
        const QPointF tri[3] = {{c.x() - 5, c.y() - 3}, {c.x() + 5, c.y() - 3}, {c.x(), c.y() + 3}};
        p.drawPolygon(tri, 3);
    }
};

}  // namespace

QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// --- Start-up ----------------------------------------------------------------------------------

App::App(Dialogs& dialogs_, QWidget* parent) : QMainWindow(parent), dialogs(dialogs_) {
    init_db();
    setWindowTitle(APP_NAME + QStringLiteral(" v") + APP_VER);
    resize(1180, 720);
    setMinimumSize(1000, 600);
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

    _build_sidebar(central);
    _build_content(central);
    _build_status(central);
    _init_periodo();
    _nav(QStringLiteral("dashboard"));
}

App::~App() = default;

void App::_build_sidebar(QWidget* parent) {
    sidebar_ = new QFrame(parent);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFixedWidth(220);
    sidebar_->setStyleSheet(
        QStringLiteral("QFrame#sidebar { background-color: %1; border: none; }").arg(SB_BG));
    auto* lay = new QVBoxLayout(sidebar_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // Logo block: the TEAL circle with "Q" and two caption lines.
    auto* logo = new QWidget(sidebar_);
    auto* ll = new QHBoxLayout(logo);
    ll->setContentsMargins(12, 18, 12, 8);
    ll->setSpacing(10);
    auto* circle = new QFrame(logo);
    circle->setObjectName(QStringLiteral("logo"));
    circle->setFixedSize(44, 44);
    circle->setStyleSheet(
        QStringLiteral("QFrame#logo { background-color: %1; border-radius: 22px; }").arg(TEAL));
    auto* cl = new QVBoxLayout(circle);
    cl->setContentsMargins(0, 0, 0, 0);
    auto* q = _label(circle, QStringLiteral("Q"), 22, true, WHITE);
    q->setAlignment(Qt::AlignCenter);
    cl->addWidget(q);
    ll->addWidget(circle);
    auto* captions = new QVBoxLayout();
    captions->setSpacing(0);
    captions->addStretch(1);
    captions->addWidget(_label(logo, QStringLiteral("Retenciones ISLR"), 14, true, WHITE));
    captions->addWidget(
        _label(logo, QStringLiteral("Quorvi Tech Labs"), 10, false, SIDEBAR_CAPTION));
    captions->addStretch(1);
    ll->addLayout(captions);
    ll->addStretch(1);
    lay->addWidget(logo);

    // Separator line.
    auto* sep_box = new QWidget(sidebar_);
    auto* sl = new QVBoxLayout(sep_box);
    sl->setContentsMargins(12, 12, 12, 8);
    auto* sep = new QFrame(sep_box);
    sep->setObjectName(QStringLiteral("sep"));
    sep->setFixedHeight(1);
    sep->setStyleSheet(QStringLiteral("QFrame#sep { background-color: %1; border: none; }")
                           .arg(SIDEBAR_SEPARATOR));
    sl->addWidget(sep);
    lay->addWidget(sep_box);

    // Page buttons.
    for (const auto& page : PAGES) {
        const QString key = QString::fromUtf8(page.key);
        auto* box = new QWidget(sidebar_);
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(8, 2, 8, 2);
        auto* b = new QPushButton(QStringLiteral("  ") + QString::fromUtf8(page.label), box);
        b->setObjectName(QStringLiteral("nav_") + key);
        b->setFixedHeight(36);
        b->setCursor(Qt::PointingHandCursor);
        style_nav(b, false);
        _on(b, &QPushButton::clicked, [this, key](bool) { _nav(key); });
        bl->addWidget(b);
        lay->addWidget(box);
        navbtns.emplace_back(key, b);
    }
    lay->addStretch(1);

    auto* ver = _label(sidebar_, QStringLiteral("v%1 - Decreto 1808").arg(APP_VER), 9, false,
                       SIDEBAR_VERSION);
    ver->setAlignment(Qt::AlignHCenter);
    lay->addWidget(ver);
    lay->addSpacing(10);

    static_cast<QGridLayout*>(parent->layout())->addWidget(sidebar_, 0, 0, 2, 1);
}

void App::style_nav(QPushButton* b, bool active) {
    b->setProperty("active", active);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                                    " border-radius: 6px; text-align: left; padding-left: 4px;"
                                    " font-size: 13px; }"
                                    "QPushButton:hover { background-color: %3; }")
                         .arg(active ? SB_ACTIVE : QStringLiteral("transparent"), WHITE, SB_HOVER));
}

bool App::is_marked(const QPushButton* b) { return b->property("active").toBool(); }

void App::_build_content(QWidget* parent) {
    content = new QFrame(parent);
    content->setObjectName(QStringLiteral("content"));
    content->setStyleSheet(
        QStringLiteral("QFrame#content { background-color: %1; border: none; }").arg(CONTENT_BG));
    content_lay_ = new QVBoxLayout(content);
    content_lay_->setContentsMargins(0, 0, 0, 0);
    content_lay_->setSpacing(0);
    content_lay_->addStretch(1);
    static_cast<QGridLayout*>(parent->layout())->addWidget(content, 0, 1);
}

void App::_build_status(QWidget* parent) {
    sbar = new StatusBar(parent);
    // The status line spans both columns and is drawn over the sidebar's foot, so that its left
    // text stays readable.
    static_cast<QGridLayout*>(parent->layout())->addWidget(sbar, 1, 0, 1, 2);
    sbar->raise();
}

std::unique_ptr<App> start_app(Dialogs& dialogs, std::ostream& err) {
    QString text;
    try {
        return std::make_unique<App>(dialogs);
    } catch (const std::exception& e) {
        text = QString::fromStdString(texto_error(e));
    } catch (...) {
        text = QStringLiteral("Error desconocido");
    }
    err << "Error: " << text.toStdString() << std::endl;
    dialogs.error(nullptr, text);
    return nullptr;
}

// --- Guard -------------------------------------------------------------------------------------

void App::guard(const std::function<void()>& action, QWidget* over) {
    QString text;
    try {
        action();
        return;
    } catch (const std::exception& e) {
        text = QString::fromStdString(texto_error(e));
    } catch (...) {
        text = QStringLiteral("Error desconocido");
    }
    try {
        dialogs.error(over ? over : this, text);
    } catch (...) {
    }
}

QWidget* App::window_of(QObject* o) {
    auto* w = qobject_cast<QWidget*>(o);
    return w ? w->window() : nullptr;
}

// --- Frame and navigation ----------------------------------------------------------------------

void App::_nav(const QString& key) {
    _clear();
    for (auto& [k, b] : navbtns) style_nav(b, k == key);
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
    auto discard = [](QWidget* w) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    };
    while (QLayoutItem* item = content_lay_->takeAt(0)) {
        if (QWidget* w = item->widget()) discard(w);
        delete item;
    }
    for (QWidget* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discard(w);
    content_lay_->addStretch(1);
    content_filled_ = false;
}

void App::_place(QWidget* w, const QMargins& margins, bool expand) {
    auto* box = new QWidget(content);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(margins);
    bl->setSpacing(0);
    bl->addWidget(w, expand ? 1 : 0);
    if (content_filled_) {
        content_lay_->addWidget(box);
        return;
    }
    // The trailing stretch keeps pages at the top until a widget takes the remaining height.
    const int last = content_lay_->count() - 1;
    if (expand) {
        delete content_lay_->takeAt(last);
        content_lay_->addWidget(box, 1);
        content_filled_ = true;
    } else {
        content_lay_->insertWidget(last, box);
    }
}

QFrame* App::_header(const QString& title, const QString& sub) {
    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("header"));
    card->setFixedHeight(70);
    card->setStyleSheet(
        QStringLiteral("QFrame#header { background-color: %1; border-radius: 8px; }").arg(CARD));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(20, 12, 20, 0);
    lay->setSpacing(0);
    auto* t = _label(card, title, 22, true, NAVY);
    t->setObjectName(QStringLiteral("title"));
    lay->addWidget(t);
    if (!sub.isEmpty()) {
        auto* s = _label(card, sub, 12, false, GRAY);
        s->setObjectName(QStringLiteral("subtitle"));
        lay->addWidget(s);
    }
    lay->addStretch(1);
    _place(card, QMargins(20, 20, 20, 10));
    return card;
}

QFrame* App::_card(const QString& extra_style) {
    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(
        QStringLiteral("QFrame#card { background-color: %1; border-radius: 8px; %2 }")
            .arg(CARD, extra_style));
    return card;
}

void App::_init_periodo() {
    if (!cur_periodo) {
        const std::tm now = local_now();
        cur_periodo = get_or_create_periodo(now.tm_year + 1900, now.tm_mon + 1);
    }
    _update_sbar();
}

void App::_update_sbar() {
    if (!cur_periodo) return;
    const std::optional<double> ut =
        cur_periodo->is_null("valor_ut")
            ? std::nullopt
            : std::optional<double>(cur_periodo->get_double("valor_ut"));
    sbar->right(QStringLiteral("Periodo: %1 | UT: Bs. %2 | %3 v%4")
                    .arg(QString::fromStdString(cur_periodo->get_text("periodo")),
                         QString::fromStdString(fmt(ut)), APP_NAME, APP_VER));
}

// --- Widget helpers ----------------------------------------------------------------------------

QLabel* App::_label(QWidget* parent, const QString& text, int size, bool bold,
                    const QString& color) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(pixel_font(l->font(), size, bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                         .arg(color.isEmpty() ? THEME_TEXT : color));
    return l;
}

QPushButton* App::_button(QWidget* parent, const QString& text, const ButtonStyle& st,
                          std::function<void()> action) {
    auto* b = new QPushButton(text, parent);
    if (st.w > 0) b->setFixedWidth(st.w);
    if (st.h > 0) b->setFixedHeight(st.h);
    b->setCursor(Qt::PointingHandCursor);
    const QString hover = st.hover.isEmpty() ? QColor(st.bg).darker(120).name() : st.hover;
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                                    " border-radius: %3px; font-size: %4px; font-weight: %5;"
                                    " padding: 0 6px; }"
                                    "QPushButton:hover { background-color: %6; }"
                                    "QPushButton:disabled { background-color: #A0A0A0; }")
                         .arg(st.bg, st.fg, QString::number(st.radius), QString::number(st.size),
                              st.bold ? QStringLiteral("bold") : QStringLiteral("normal"), hover));
    if (action) {
        connect(b, &QPushButton::clicked, this,
                [this, b, action = std::move(action)] { guard(action, b->window()); });
    }
    return b;
}

QLineEdit* App::_entry(QWidget* parent, int width, int size, const QString& placeholder,
                       const QString& text) {
    auto* e = new QLineEdit(text, parent);
    if (width > 0) e->setFixedWidth(width);
    e->setFixedHeight(28);
    e->setPlaceholderText(placeholder);
    e->setStyleSheet(QStringLiteral("QLineEdit { background-color: #F9F9FA; color: %1;"
                                    " border: 2px solid #979DA2; border-radius: 6px;"
                                    " padding: 0 4px; font-size: %2px; }")
                         .arg(THEME_TEXT, QString::number(size)));
    return e;
}

QComboBox* App::_combo(QWidget* parent, const QStringList& items, int width, int size,
                       bool editable) {
    auto* c = new ArrowCombo(parent);
    c->setEditable(editable);
    c->addItems(items);
    if (width > 0) c->setFixedWidth(width);
    c->setFixedHeight(28);
    c->setStyleSheet(
        QStringLiteral("QComboBox { background-color: %1; color: %2; border: 2px solid %3;"
                       " border-radius: 6px; padding: 0 4px; font-size: %4px; }"
                       "QComboBox::drop-down { subcontrol-origin: padding;"
                       " subcontrol-position: top right; width: 22px; border: none;"
                       " background-color: %3; border-top-right-radius: 3px;"
                       " border-bottom-right-radius: 3px; }"
                       "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
                       "QComboBox QAbstractItemView { background-color: %1; color: %2;"
                       " selection-background-color: %3; selection-color: %1; }")
            .arg(WHITE, THEME_TEXT, BLUE, QString::number(size)));
    return c;
}

DataTable* App::_table(QWidget* parent, std::vector<Column> cols, bool checkbox,
                       DataTable::CheckFn on_check) {
    DataTable::CheckFn guarded;
    if (on_check) {
        guarded = [this, fn = std::move(on_check)](std::int64_t rid, bool val) {
            guard([&] { fn(rid, val); });
        };
    }
    return new DataTable(parent, std::move(cols), checkbox, std::move(guarded));
}

void App::_on_key_release(QWidget* w, std::function<void()> fn) {
    w->installEventFilter(
        new KeyReleaseFilter(w, [this, w, fn = std::move(fn)] { guard(fn, w->window()); }));
}

QDialog* App::_dialog(const QString& title, int w, int h) {
    auto* d = new QDialog(this);
    d->setWindowTitle(title);
    d->setFixedSize(w, h);
    d->setWindowModality(Qt::ApplicationModal);
    d->setAttribute(Qt::WA_DeleteOnClose);
    return d;
}

}  // namespace quorvi
