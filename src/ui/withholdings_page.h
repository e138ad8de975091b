#pragma once
// Withholdings page: the period's lines with their totals, ticks stored at once, delete all.

#include <QPointer>

#include "ui/page.h"

class QHBoxLayout;

namespace quorvi {

class WithholdingsPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;

    // Reads the period's lines into the table again.
    void refresh();
    // Stores a line's tick.
    void check(std::int64_t rid, bool val);
    // Deletes every line of the period after a question.
    void delete_all();

    DataTable* lines() const { return table_; }

private:
    void add_output_buttons(QWidget* tools, QHBoxLayout* tl);

    QPointer<DataTable> table_;
};

}  // namespace quorvi
