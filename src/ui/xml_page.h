#pragma once
// XML generation page: the lines to declare, bulk selection, output folder and the declaration.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "ui/page.h"

namespace quorvi {

class LineList;

class XmlPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
    // Ctrl+F goes to the search entry.
    QWidget* find_field() const override { return search_; }

    void refresh();
    void reread() override { refresh(); }
    void check(std::int64_t rid, bool val);
    // Ticks or unticks every line of the period in storage (the lines shown only, when the search
    // hides some), then reads the table again.
    void select_all(bool val);
    void browse();
    // Writes the declaration of the ticked lines.
    void generate();

    // Rewrites the count and sums of the ticked lines: what "GENERAR XML" will write.
    void refresh_totals();

    DataTable* lines() const { return table_; }
    QLineEdit* output() const { return out_; }
    QLineEdit* search() const { return search_; }
    QLabel* totals() const { return totals_; }
    // The warnings about the lines to declare: person types and RIF check digits.
    QLabel* warnings() const { return avisos_; }

private:
    // Rewrites the warnings from the ticked lines of the period.
    void refresh_warnings(const LineList& listed);

    QPointer<DataTable> table_;
    QPointer<QLineEdit> out_;
    QPointer<QLineEdit> search_;
    QPointer<QLabel> totals_;
    QPointer<QLabel> avisos_;
};

}  // namespace quorvi
