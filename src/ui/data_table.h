#pragma once
// The one list widget of the application: a card with a fixed strip of column titles over a
// scrollable body of rows, each row text cells with an optional check box in front. Built on a
// QTableView over a table model, so a table of 100,000 rows opens as fast as one of ten. The table
// shows what it is given and keeps the states of its check boxes; it never touches storage.

#include <QAbstractTableModel>
#include <QColor>
#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/record.h"

class QTableView;

namespace quorvi {

// A column: the record entry it shows, its title and the width of title and cells in pixels.
struct Column {
    std::string key;
    std::string title;
    int width = 100;
};

class DataTable;

// The model behind the body. Rows added to the table are handed to the view in bulk on the next
// turn of the event loop (or at once through DataTable::flush), so adding many rows costs one
// insertion for the view.
class DataTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataTableModel(DataTable& table);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    friend class DataTable;
    DataTable& table_;
    int shown_ = 0;  // rows the view knows of
};

class DataTable : public QFrame {
    Q_OBJECT
public:
    using CheckFn = std::function<void(std::int64_t rid, bool state)>;

    // The caller places the table. `extra_style` is appended to the table frame's style sheet.
    // Pages create tables through App::_table, which runs on_check inside the window's guard: a
    // failure thrown by on_check here would otherwise cross Qt's event loop.
    DataTable(QWidget* parent, std::vector<Column> cols, bool checkbox = false,
              CheckFn on_check = {}, const QString& extra_style = {});
    ~DataTable() override;

    // Adds a row. `rid` is the row id (0 is an id); without one the row's position counted from 1
    // since the last clear. `color` is the text colour; empty gives GRAY. The `_sel` entry of
    // `data` is the box's first state (ticked when absent).
    void add_row(const Record& data, std::optional<std::int64_t> rid = std::nullopt,
                 const QString& color = {});
    void clear();
    // Makes room for `rows` more rows, so that adding many rows does not regrow the storage.
    void reserve(std::size_t rows);
    // Ticked row ids in the order the ids were first added since the last clear.
    std::vector<std::int64_t> get_selected() const;
    // Every box takes `state`; on_check is not called.
    void set_all(bool state);
    // Runs after the user toggled the box of `rid`: tells on_check the state now held for `rid`.
    void _ck(std::int64_t rid);

    const std::vector<Column> cols;
    const bool checkbox;
    CheckFn on_check;
    QFrame* hdr = nullptr;
    QTableView* body = nullptr;

    // Rows added since construction or the last clear.
    std::int64_t n() const { return static_cast<std::int64_t>(rows_.size()); }
    // Hands pending rows to the view now.
    void flush();
    DataTableModel* model() { return model_; }

    // Reading rows back (tests and pages). `row` counts from 0 in the order added; `col` is the
    // position in `cols`.
    QString cell_text(int row, int col) const;
    QColor text_color(int row) const;
    QColor background(int row) const;
    std::int64_t row_id(int row) const;
    // A text shown when the pointer rests on any cell of the rows with id `rid`.
    void set_tooltip(std::int64_t rid, const QString& text);
    QString tooltip(int row) const;
    bool row_checked(int row) const;
    // Toggles a row's box as a click on it does.
    void toggle(int row);
    // Model column of the first text column (1 with check boxes, 0 without).
    int first_text_column() const { return checkbox ? 1 : 0; }

private:
    friend class DataTableModel;
    struct Row {
        std::int64_t rid;
        bool checked;
        std::uint16_t color;  // index into colors_
    };

    std::uint16_t color_index(const QString& color);
    std::uint16_t find_color(const QString& color);
    void schedule_flush();

    DataTableModel* model_ = nullptr;
    std::vector<Row> rows_;
    std::string text_;               // every cell's text, one after another
    std::vector<std::size_t> offs_;  // start of cell i in text_; one more entry at the end
    std::vector<QColor> colors_;     // distinct text colours, GRAY first
    // cvars: row ids in first-insertion order, each with the row that holds its state now.
    std::vector<std::pair<std::int64_t, std::size_t>> cvars_;
    std::unordered_map<std::int64_t, std::size_t> cvar_pos_;
    std::unordered_map<std::int64_t, QString> tooltips_;
    bool flush_pending_ = false;
    QString last_color_name_;  // the colour of the last coloured row, looked up once
    std::uint16_t last_color_ = 0;
};

}  // namespace quorvi
