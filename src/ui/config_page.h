#pragma once
// Configuration page: the agent's RIF and name, the tax unit and the output folder.

#include "ui/page.h"

namespace quorvi {

class ConfigPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
};

}  // namespace quorvi
