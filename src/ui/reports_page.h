#pragma once
// Reports page: totals per concept code and per beneficiary of the current period, of every line
// or of the lines ticked for the declaration.

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include "ui/page.h"

namespace quorvi {

class ReportsPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;

    // Fills both tables and the totals line, with the selected lines only when "Solo
    // seleccionadas" is ticked.
    void fill();
    QCheckBox* only_selected() const { return solo_sel_; }

private:
    QPointer<DataTable> concept_;
    QPointer<DataTable> benef_;
    QPointer<QLabel> totals_;
    QPointer<QCheckBox> solo_sel_;
};

}  // namespace quorvi
