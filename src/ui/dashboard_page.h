#pragma once
// Dashboard page: the agent, the tax unit, the current period's totals and shortcuts.

#include "ui/page.h"

namespace quorvi {

class DashboardPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
};

}  // namespace quorvi
