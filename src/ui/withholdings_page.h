#pragma once
// Withholdings page: the period's lines with their totals, ticks stored at once, lines added,
// edited and deleted by hand, delete all.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <vector>

#include "ui/page.h"

class QDialog;
class QHBoxLayout;

namespace quorvi {

class WithholdingsPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
    // Ctrl+F goes to the search entry.
    QWidget* find_field() const override { return search_; }

    // Reads the period's lines into the table again, and the totals.
    void refresh();
    void reread() override { refresh(); }
    // Stores a line's tick.
    void check(std::int64_t rid, bool val);
    // Deletes every line of the period after a question, with a backup of the database first.
    void delete_all();
    // Puts back the lines of the newest delete of this database ("Deshacer", Ctrl+Z), in whatever
    // period they were.
    void undo_delete();
    // Opens "Editar Linea" for the line of `rid`, or "Nueva Linea" without one.
    void open_line(std::optional<std::int64_t> rid);
    // Deletes the lines highlighted in the table after a question naming how many.
    void delete_selected();
    // Rewrites the totals strip from storage: every line, and the lines ticked for the declaration.
    void refresh_totals();

    DataTable* lines() const { return table_; }
    QLineEdit* search() const { return search_; }
    QPushButton* undo_button() const { return undo_; }
    QDialog* line_dialog() const { return line_dlg_; }
    // Ids of the rows highlighted in the table, in view order.
    std::vector<std::int64_t> highlighted() const;

private:
    void add_output_buttons(QWidget* tools, QHBoxLayout* tl);
    // Keeps deleted lines of the current period for "Deshacer".
    void keep_for_undo(std::vector<WithholdingRecord> rows);
    // Enables "Deshacer" when a delete of this database can be undone.
    void show_undo();

    QPointer<DataTable> table_;
    QPointer<QLabel> avisos_;  // how many lines carry a code of another person type
    QPointer<QDialog> line_dlg_;
    QPointer<QLineEdit> search_;
    QPointer<QPushButton> undo_;
    // Totals: all lines (registros, monto, retenido, benef.), then the ticked ones (registros,
    // monto, retenido).
    std::vector<QPointer<QLabel>> totals_;
};

}  // namespace quorvi
