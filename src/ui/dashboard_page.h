#pragma once
// Dashboard page: the agent, the tax unit, the current period's totals and shortcuts; a notice
// while the agent is still the seed's example or its RIF is not valid.

#include "database/record.h"
#include "ui/page.h"

namespace quorvi {

class DashboardPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;

private:
    // The notice that leads to Configuration, when the agent needs one.
    void config_notice(const ConfigRecord& cfg);
};

}  // namespace quorvi
