#include "ui/page.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "database/database.h"
#include "ui/dialogs.h"

namespace quorvi {

Page::Page(PageHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    lay_ = new QVBoxLayout(this);
    lay_->setContentsMargins(0, 0, 0, 0);
    lay_->setSpacing(0);
    lay_->addStretch(1);
}

void Page::place(QWidget* w, const QMargins& margins, bool expand) {
    auto* box = new QWidget(this);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(margins);
    bl->setSpacing(0);
    bl->addWidget(w, expand ? 1 : 0);
    if (filled_) {
        lay_->addWidget(box);
        return;
    }
    // The trailing stretch keeps the page at the top until a widget takes the remaining height.
    const int last = lay_->count() - 1;
    if (expand) {
        delete lay_->takeAt(last);
        lay_->addWidget(box, 1);
        filled_ = true;
    } else {
        lay_->insertWidget(last, box);
    }
}

QFrame* Page::header(const QString& title, const QString& sub) {
    auto* c = new QFrame(this);
    c->setObjectName(QStringLiteral("header"));
    c->setFixedHeight(70);
    c->setStyleSheet(
        QStringLiteral("QFrame#header { background-color: %1; border-radius: 8px; }").arg(CARD));
    auto* lay = new QVBoxLayout(c);
    lay->setContentsMargins(20, 12, 20, 0);
    lay->setSpacing(0);
    auto* t = label(c, title, 22, true, NAVY);
    t->setObjectName(QStringLiteral("title"));
    lay->addWidget(t);
    if (!sub.isEmpty()) {
        auto* s = label(c, sub, 12, false, GRAY);
        s->setObjectName(QStringLiteral("subtitle"));
        lay->addWidget(s);
    }
    lay->addStretch(1);
    place(c, QMargins(20, 20, 20, 10));
    return c;
}

QFrame* Page::card(const QString& extra_style) {
    auto* c = new QFrame(this);
    c->setObjectName(QStringLiteral("card"));
    c->setStyleSheet(QStringLiteral("QFrame#card { background-color: %1; border-radius: 8px; %2 }")
                         .arg(CARD, extra_style));
    return c;
}

QWidget* Page::periodo_bar() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("periodo_bar"));
    auto* lay = new QHBoxLayout(strip);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(label(strip, QStringLiteral("Periodo:"), 13, true, NAVY));
    lay->addSpacing(8);

    QStringList keys;
    for (const auto& p : get_all_periodos()) keys << QString::fromStdString(p.get_text("periodo"));
    auto* combo = make_combo(strip, keys, 120, 13);
    combo->setObjectName(QStringLiteral("periodo_combo"));
    combo->setAccessibleName(QStringLiteral("Periodo"));
    const auto& cur = periodo();
    combo->setCurrentIndex(cur ? keys.indexOf(QString::fromStdString(cur->get_text("periodo")))
                               : -1);
    on(combo, &QComboBox::textActivated, [this](const QString& key) { host_.choose_periodo(key); });
    lay->addWidget(combo);
    lay->addSpacing(10);

    auto* nuevo =
        button(strip, QStringLiteral("+ Nuevo"), {.bg = TEAL, .w = 90, .h = 28, .size = 11},
               [this] { host_.open_new_periodo(); });
    nuevo->setObjectName(QStringLiteral("periodo_nuevo"));
    nuevo->setAccessibleName(QStringLiteral("Nuevo periodo"));
    lay->addWidget(nuevo);
    lay->addSpacing(12);
    auto* estado = label(strip, {}, 11, true, GREEN);
    estado->setObjectName(QStringLiteral("periodo_estado"));
    lay->addWidget(estado);
    lay->addStretch(1);
    place(strip, QMargins(20, 0, 20, 10));
    show_periodo_estado();
    return strip;
}

void Page::show_periodo_estado() {
    auto* estado = findChild<QLabel*>(QStringLiteral("periodo_estado"));
    if (!estado) return;
    const auto& cur = periodo();
    estado->setText(cur && es_declarado(*cur)
                        ? QStringLiteral("DECLARADO %1")
                              .arg(QString::fromStdString(cur->get_text("fecha_declaracion")))
                        : QString());
}

bool Page::confirmar_declarado() {
    const auto& cur = periodo();
    if (!cur || !es_declarado(*cur)) return true;
    return dialogs().ask(window(), QStringLiteral("Confirmar"),
                         QStringLiteral("El periodo %1 ya fue declarado. Continuar?")
                             .arg(QString::fromStdString(cur->get_text("periodo"))));
}

QPushButton* Page::button(QWidget* parent, const QString& text, const ButtonStyle& st,
                          std::function<void()> action) {
    auto* b = make_button(parent, text, st, {});
    if (action) {
        connect(b, &QPushButton::clicked, this,
                [this, b, action = std::move(action)] { host_.run_guarded(action, b->window()); });
    }
    return b;
}

void Page::name_table(DataTable* t, const QString& name) {
    t->setAccessibleName(name);
    t->set_accessible_name(name);
}

DataTable* Page::table(QWidget* parent, std::vector<Column> cols, bool checkbox,
                       DataTable::CheckFn on_check) {
    auto* t = new DataTable(parent, std::move(cols), checkbox);
    if (on_check) {
        // The box flipped before on_check ran: when it fails, the box shows what was kept.
        // When another accountant changed the line meanwhile, the page lists it again as stored.
        t->on_check = [this, t, fn = std::move(on_check)](std::int64_t rid, bool val) {
            bool changed = false;
            const bool done = run(
                [&] {
                    try {
                        fn(rid, val);
                    } catch (const LineaCambiada&) {
                        changed = true;
                        throw;
                    }
                },
                nullptr);
            if (!done && !changed) t->set_checked(rid, !val);
        };
    }
    return t;
}

bool Page::run(const std::function<void()>& fn, QWidget* over) {
    bool done = false;
    host_.run_guarded(
        [&] {
            fn();
            done = true;
        },
        over);
    return done;
}

void Page::key_release(QWidget* w, std::function<void()> fn) {
    on_key_release(w, [this, w, fn = std::move(fn)] { host_.run_guarded(fn, w->window()); });
}

}  // namespace quorvi
