#include "ui/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/palette.h"

namespace quorvi {

namespace {

QLabel* status_label(QWidget* parent) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setPixelSize(11);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(STATUS_TEXT));
    return l;
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sbar"));
    setFixedHeight(28);
    setStyleSheet(
        QStringLiteral("QFrame#sbar { background-color: %1; border: none; }").arg(NAVY_DEEP));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 0, 12, 0);
    lay->setSpacing(0);
    left_ = status_label(this);
    left_->setObjectName(QStringLiteral("sbar_left"));
    right_ = status_label(this);
    right_->setObjectName(QStringLiteral("sbar_right"));
    agent_ = status_label(this);
    agent_->setObjectName(QStringLiteral("sbar_agent"));
    lay->addWidget(left_);
    lay->addStretch(1);
    lay->addWidget(agent_);
    lay->addSpacing(16);
    lay->addWidget(right_);
    left_->setText(QStringLiteral("Listo"));
}

void StatusBar::left(const QString& text) { left_->setText(text); }
void StatusBar::right(const QString& text) { right_->setText(text); }
void StatusBar::agent(const QString& text) { agent_->setText(text); }
QString StatusBar::left_text() const { return left_->text(); }
QString StatusBar::right_text() const { return right_->text(); }
QString StatusBar::agent_text() const { return agent_->text(); }

}  // namespace quorvi
