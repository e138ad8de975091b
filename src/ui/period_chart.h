#pragma once
// The dashboard's chart: the amount withheld in each of the last twelve periods, as bars drawn
// with QPainter (no chart library needed for one bar series).

#include <QString>
#include <QWidget>
#include <vector>

namespace quorvi {

class PeriodChart : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QString periodo;  // key YYYYMM
        double retenido = 0;
    };

    // Bars oldest first; an empty list, or one without any amount, shows the empty-state text.
    PeriodChart(std::vector<Bar> bars, QWidget* parent = nullptr);

    const std::vector<Bar>& bars() const { return bars_; }
    bool empty() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<Bar> bars_;
};

// The last twelve periods (by key) with their totals withheld, oldest first, read from storage.
std::vector<PeriodChart::Bar> last_periods_withheld();

// "Sin retenciones registradas"
QString chart_empty_text();

}  // namespace quorvi
