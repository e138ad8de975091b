#pragma once
// Reports page: totals per concept code and per beneficiary of the current period.

#include "ui/page.h"

namespace quorvi {

class ReportsPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
};

}  // namespace quorvi
