#pragma once
// The one list widget of the application: a card with a strip of column titles over a scrollable
// body of rows, each row text cells with an optional check box in front. A thin widget over
// DataTableModel, which owns the rows and their check states, shown by a QTableView, so a table of
// 100,000 rows opens as fast as one of ten. The table never touches storage.

#include <QColor>
#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "database/record.h"
#include "ui/data_table_model.h"

class QTableView;

namespace quorvi {

class DataTable : public QFrame {
    Q_OBJECT
public:
    using CheckFn = std::function<void(std::int64_t rid, bool state)>;

    // The caller places the table. `extra_style` is appended to the table frame's style sheet.
    // Pages create tables through Page::table, which runs on_check inside the window's guard and
    // puts the box back when it fails: a failure thrown by on_check here would otherwise cross
    // Qt's event loop.
    DataTable(QWidget* parent, std::vector<Column> cols, bool checkbox = false,
              CheckFn on_check = {}, const QString& extra_style = {});
    ~DataTable() override;

    // Adds a row. `rid` is the row id (0 is an id); without one the row's position counted from 1
    // since the last clear. `color` is the text colour; empty gives GRAY. The `_sel` entry of
    // `values` is the box's first state (ticked when absent).
    void add_row(const Record& values, std::optional<std::int64_t> rid = std::nullopt,
                 const QString& color = {});
    void clear();
    // Makes room for `rows` more rows, so that adding many rows does not regrow the storage.
    void reserve(std::size_t rows);
    // The name assistive technology gives the table. Without one it takes the table's own
    // accessible name (QWidget::setAccessibleName), else "Tabla".
    void set_accessible_name(const QString& name);
    // Ticked row ids in the order the ids were first added since the last clear.
    std::vector<std::int64_t> get_selected() const;
    // Every box takes `state`; on_check is not called and toggled is not emitted.
    void set_all(bool state);
    // Sets the box of `rid` without calling on_check or emitting toggled: a save that failed puts
    // the box back.
    void set_checked(std::int64_t rid, bool state);
    // Puts every box back as it was before the user's last tick or untick of all (all_set).
    void undo_all_set();
    // Runs after the user toggled the box of `rid`: emits toggled and tells on_check the state now
    // held for `rid`. Does nothing for an id the table does not hold.
    void _ck(std::int64_t rid);

    const std::vector<Column> cols;
    const bool checkbox;
    CheckFn on_check;
    QFrame* hdr = nullptr;
    QTableView* body = nullptr;

    // Rows added since construction or the last clear.
    std::int64_t n() const { return model_->added_count(); }
    // Hands pending rows to the view now.
    void flush() { model_->flush(); }
    DataTableModel* model() { return model_; }

    // Reading rows back (tests and pages). `row` counts from 0 in the order added; `col` is the
    // position in `cols`.
    QString cell_text(int row, int col) const { return model_->cell_text(row, col); }
    QColor text_color(int row) const { return model_->text_color(row); }
    QColor background(int row) const { return model_->background(row); }
    std::int64_t row_id(int row) const { return model_->row_id(row); }
    // A note shown when the pointer rests on the rows with id `rid`; `row` counts in the order
    // added.
    void set_tooltip(std::int64_t rid, const QString& text) { model_->set_tooltip(rid, text); }
    QString tooltip(int row) const { return model_->tooltip(row); }
    bool row_checked(int row) const { return model_->row_checked(row); }
    // Toggles a row's box as a click on it does.
    void toggle(int row) { model_->toggle(row); }
    // Model column of the first text column (1 with check boxes, 0 without).
    int first_text_column() const { return model_->first_text_column(); }

signals:
    // The user toggled the box of `rid`; `state` is the state now held for `rid`.
    void toggled(std::int64_t rid, bool state);
    // The user ticked (Ctrl+A) or unticked (Ctrl+Shift+A) every box at once; set_all has run.
    void all_set(bool state);

private:
    DataTableModel* model_ = nullptr;
    std::vector<bool> before_all_;  // the boxes before the last tick or untick of all
};

}  // namespace quorvi
