#pragma once
// XML generation page: the lines to declare, bulk selection, output folder and the declaration.

#include <QLineEdit>
#include <QPointer>

#include "ui/page.h"

namespace quorvi {

class XmlPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
    QWidget* find_field() const override { return out_; }

    void refresh();
    void check(std::int64_t rid, bool val);
    // Ticks or unticks every line of the period in storage, then reads the table again.
    void select_all(bool val);
    void browse();
    // Writes the declaration of the ticked lines.
    void generate();

    DataTable* lines() const { return table_; }
    QLineEdit* output() const { return out_; }

private:
    QPointer<DataTable> table_;
    QPointer<QLineEdit> out_;
};

}  // namespace quorvi
