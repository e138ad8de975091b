#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/dialogs.h"

namespace quorvi {

namespace {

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

// Grows a dialog of fixed size, when it is first shown, to what its content and its title need:
// texts are wider or taller with another font or a longer figure than the size chosen allows.
// Never beyond the screen's free area.
class FitOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            auto* d = static_cast<QWidget*>(o);
            fit(d);
            o->removeEventFilter(this);
            deleteLater();
        }
        return QObject::eventFilter(o, e);
    }

private:
    static void fit(QWidget* d) {
        QLayout* lay = d->layout();
        if (!lay) return;
        lay->activate();
        QSize need = lay->totalMinimumSize().expandedTo(d->size());
        need.setWidth(std::max(need.width(), title_bar_width(d->windowTitle())));
        if (lay->hasHeightForWidth())
            need.setHeight(std::max(need.height(), lay->totalHeightForWidth(need.width())));
        if (const QScreen* s = d->screen()) need = need.boundedTo(s->availableGeometry().size());
        if (need != d->size()) d->setFixedSize(need.expandedTo(d->size()));
    }
};

}  // namespace

QString cuenta(qlonglong n, const char* uno, const char* varios) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? uno : varios));
}

QFont pixel_font(const QFont& base, int px, bool bold) {
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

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

QLabel* make_label(QWidget* parent, const QString& text, int size, bool bold,
                   const QString& color) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(pixel_font(l->font(), size, bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                         .arg(color.isEmpty() ? THEME_TEXT : color));
    return l;
}

QPushButton* make_button(QWidget* parent, const QString& text, const ButtonStyle& st,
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
    if (action)
        QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

QLineEdit* make_entry(QWidget* parent, int width, int size, const QString& placeholder,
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

QComboBox* make_combo(QWidget* parent, const QStringList& items, int width, int size,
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

void on_key_release(QWidget* w, std::function<void()> fn) {
    w->installEventFilter(new KeyReleaseFilter(w, std::move(fn)));
}

void name_field(QLabel* label, QWidget* field) {
    label->setBuddy(field);
    QString name = label->text().trimmed();
    if (name.endsWith(u':')) name.chop(1);
    field->setAccessibleName(name.trimmed());
}

QDialog* make_dialog(QWidget* owner, const QString& title, int w, int h) {
    auto* d = new QDialog(owner);
    d->setWindowTitle(title);
    d->setFixedSize(w, h);
    d->installEventFilter(new FitOnShow(d));
    d->setWindowModality(Qt::ApplicationModal);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Restored once the dialog's own work (which may rebuild the page) is done.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    QObject::connect(d, &QDialog::finished, d, [opener] {
        QTimer::singleShot(0, [opener] {
            if (!opener || !opener->isVisible()) return;
            opener->window()->activateWindow();
            opener->setFocus(Qt::OtherFocusReason);
        });
    });
    return d;
}

QCheckBox* make_check(QWidget* parent, const QString& text, int size) {
    auto* c = new QCheckBox(text, parent);
    c->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-size: %2px; }")
                         .arg(NAVY, QString::number(size)));
    return c;
}

FormDialog make_form_dialog(QWidget* owner, const QString& title, int w, int h) {
    QDialog* dlg = make_dialog(owner, title, w, h);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 20, 20, 15);
    lay->setSpacing(0);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(2, 1);
    lay->addLayout(grid);
    return {dlg, lay, grid};
}

void add_form_row(QGridLayout* grid, int row, const QString& text, QWidget* field,
                  const char* name) {
    field->setObjectName(QString::fromUtf8(name));
    auto* l = make_label(field->parentWidget(), text);
    name_field(l, field);
    grid->addWidget(l, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(field, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

QHBoxLayout* dialog_buttons(QDialog* dlg, std::initializer_list<QPushButton*> buttons) {
    auto* cancelar = make_button(dlg, QStringLiteral("Cancelar"), {.bg = GRAY, .w = 90},
                                 [dlg] { dlg->reject(); });
    cancelar->setObjectName(QStringLiteral("cancelar"));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* b : buttons) row->addWidget(b);
    row->addWidget(cancelar);
    row->addStretch(1);
    return row;
}

QWidget* window_of(QObject* o) {
    auto* w = qobject_cast<QWidget*>(o);
    return w ? w->window() : nullptr;
}

}  // namespace quorvi
