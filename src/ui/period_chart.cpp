#include "ui/period_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace quorvi {

QString chart_empty_text() { return QStringLiteral("Sin retenciones registradas"); }

PeriodChart::PeriodChart(std::vector<Bar> bars, QWidget* parent)
    : QWidget(parent), bars_(std::move(bars)) {
    setMinimumHeight(120);
    setAccessibleName(QStringLiteral("Retenido por periodo"));
    // A screen reader gets the figures the bars stand for.
    QStringList desc;
    for (const auto& b : bars_)
        desc
            << QStringLiteral("%1: Bs. %2").arg(b.periodo, QString::fromStdString(fmt(b.retenido)));
    setAccessibleDescription(empty() ? chart_empty_text() : desc.join(QStringLiteral("; ")));
}

bool PeriodChart::empty() const {
    return std::none_of(bars_.begin(), bars_.end(), [](const Bar& b) { return b.retenido != 0; });
}

void PeriodChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(10, 6, -10, -4);
    if (empty()) {
        p.setFont(pixel_font(font(), 14, false));
        p.setPen(QColor(GRAY));
        p.drawText(area, Qt::AlignCenter, chart_empty_text());
        return;
    }
    double top = 0;
    for (const auto& b : bars_) top = std::max(top, b.retenido);
    const QFont small = pixel_font(font(), 10, false);
    const QFontMetricsF fm(small);
    const double label_h = fm.height() + 4;
    const double plot_top = area.top() + label_h, plot_bottom = area.bottom() - label_h;
    const double slot = area.width() / static_cast<double>(bars_.size());
    const double bar_w = std::min(48.0, slot * 0.6);
    p.setFont(small);
    p.setPen(QPen(QColor(TBL_HDR), 1));
    p.drawLine(QPointF(area.left(), plot_bottom), QPointF(area.right(), plot_bottom));
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const Bar& b = bars_[i];
        const double cx = area.left() + slot * (static_cast<double>(i) + 0.5);
        const double h = top > 0 ? std::max(0.0, b.retenido) / top * (plot_bottom - plot_top) : 0.0;
        const QRectF bar(cx - bar_w / 2, plot_bottom - h, bar_w, h);
        QPainterPath path;
        path.addRoundedRect(bar, 3, 3);
        p.fillPath(path, QColor(i + 1 == bars_.size() ? GREEN : TEAL));
        // Amount above the bar, period (MM/YYYY) below the axis.
        p.setPen(QColor(NAVY));
        p.drawText(QRectF(cx - slot / 2, bar.top() - label_h, slot, label_h),
                   Qt::AlignHCenter | Qt::AlignBottom,
                   fm.elidedText(QString::fromStdString(fmt(b.retenido)), Qt::ElideRight, slot));
        p.setPen(QColor(GRAY));
        const QString key = b.periodo.size() == 6
                                ? b.periodo.mid(4, 2) + QLatin1Char('/') + b.periodo.left(4)
                                : b.periodo;
        p.drawText(QRectF(cx - slot / 2, plot_bottom + 2, slot, label_h),
                   Qt::AlignHCenter | Qt::AlignTop, key);
    }
}

std::vector<PeriodChart::Bar> last_periods_withheld() {
    std::vector<PeriodChart::Bar> out;
    const std::vector<PeriodRecord> all = get_all_periodos();  // newest first
    for (std::size_t i = 0; i < all.size() && i < 12; ++i) {
        const PeriodSummary s = get_resumen_periodo(all[i].get_int("id"));
        out.push_back(
            {QString::fromStdString(all[i].get_text("periodo")), s.get_double("total_ret", 0.0)});
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace quorvi
