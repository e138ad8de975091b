#include "ui/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include "ui/palette.h"

namespace quorvi {

namespace {

// The left text: a long outcome (a path, say) is cut with "..." where the right side begins rather
// than drawn under it; the whole text stays the label's text and shows as its tooltip.
class OutcomeLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        const QRect r = contentsRect();
        p.drawText(r, static_cast<int>(alignment()),
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
    }
};

QLabel* status_label(QWidget* parent, bool elide = false) {
    QLabel* l = elide ? new OutcomeLabel(parent) : new QLabel(parent);
    QFont f = l->font();
    f.setPixelSize(11);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(STATUS_TEXT));
    return l;
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sbar"));
    setFixedHeight(HEIGHT);
    setStyleSheet(
        QStringLiteral("QFrame#sbar { background-color: %1; border: none; }").arg(NAVY_DEEP));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 0, 12, 0);
    lay->setSpacing(0);
    left_ = status_label(this, true);
    left_->setObjectName(QStringLiteral("sbar_left"));
    left_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    right_ = status_label(this);
    right_->setObjectName(QStringLiteral("sbar_right"));
    agent_ = status_label(this);
    agent_->setObjectName(QStringLiteral("sbar_agent"));
    lay->addWidget(left_, 1);
    lay->addSpacing(16);
    lay->addWidget(agent_);
    lay->addSpacing(16);
    lay->addWidget(right_);
    left_->setText(QStringLiteral("Listo"));
}

void StatusBar::left(const QString& text) {
    left_->setText(text);
    left_->setToolTip(text);
}
void StatusBar::right(const QString& text) { right_->setText(text); }
void StatusBar::agent(const QString& text) { agent_->setText(text); }
QString StatusBar::left_text() const { return left_->text(); }
QString StatusBar::right_text() const { return right_->text(); }
QString StatusBar::agent_text() const { return agent_->text(); }

}  // namespace quorvi
