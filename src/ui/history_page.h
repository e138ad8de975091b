#pragma once
// History page: the declaration files written.

#include "ui/page.h"

namespace quorvi {

class HistoryPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
};

}  // namespace quorvi
