#include "ui/sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/palette.h"
#include "ui/status_bar.h"
#include "ui/widgets.h"

namespace quorvi {

namespace {

void style_nav(QPushButton* b, bool active) {
    b->setProperty("active", active);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                                    " border-radius: 6px; text-align: left; padding-left: 4px;"
                                    " font-size: 13px; }"
                                    "QPushButton:hover { background-color: %3; }")
                         .arg(active ? SB_ACTIVE : QStringLiteral("transparent"), WHITE, SB_HOVER));
}

}  // namespace

Sidebar::Sidebar(QWidget* parent, const std::vector<std::pair<QString, QString>>& pages,
                 std::function<void(const QString&)> go)
    : QFrame(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(220);
    setStyleSheet(
        QStringLiteral("QFrame#sidebar { background-color: %1; border: none; }").arg(SB_BG));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // Logo block: the TEAL circle with "Q" and two caption lines.
    auto* logo = new QWidget(this);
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
    auto* q = make_label(circle, QStringLiteral("Q"), 22, true, WHITE);
    q->setAlignment(Qt::AlignCenter);
    cl->addWidget(q);
    ll->addWidget(circle);
    auto* captions = new QVBoxLayout();
    captions->setSpacing(0);
    captions->addStretch(1);
    captions->addWidget(make_label(logo, QStringLiteral("Retenciones ISLR"), 14, true, WHITE));
    captions->addWidget(
        make_label(logo, QStringLiteral("Quorvi Tech Labs"), 10, false, SIDEBAR_CAPTION));
    captions->addStretch(1);
    ll->addLayout(captions);
    ll->addStretch(1);
    lay->addWidget(logo);

    // Separator line.
    auto* sep_box = new QWidget(this);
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
    for (const auto& [key, text] : pages) {
        auto* box = new QWidget(this);
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(8, 2, 8, 2);
        auto* b = new QPushButton(QStringLiteral("  ") + text, box);
        b->setObjectName(QStringLiteral("nav_") + key);
        b->setFixedHeight(36);
        b->setCursor(Qt::PointingHandCursor);
        style_nav(b, false);
        connect(b, &QPushButton::clicked, this, [go, k = key] { go(k); });
        bl->addWidget(b);
        lay->addWidget(box);
        buttons_.emplace_back(key, b);
    }
    lay->addStretch(1);

    auto* ver = make_label(this, QStringLiteral("v%1 - Decreto 1808").arg(APP_VER), 9, false,
                           SIDEBAR_VERSION);
    ver->setObjectName(QStringLiteral("version"));
    ver->setAlignment(Qt::AlignHCenter);
    lay->addWidget(ver);
    // The status line is drawn over the sidebar's foot: the version stands 10 above it.
    lay->addSpacing(10 + StatusBar::HEIGHT);
}

void Sidebar::mark(const QString& key) {
    for (auto& [k, b] : buttons_) style_nav(b, k == key);
}

bool Sidebar::is_marked(const QPushButton* b) { return b->property("active").toBool(); }

}  // namespace quorvi
