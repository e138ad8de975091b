#pragma once
// The rows of a DataTable: their cell values, ids, check states and text colours, kept compactly
// (numbers as numbers, texts as UTF-8 bytes, a few bytes of framing per cell) and turned into
// display text only when the view asks. Rows reach the view in bulk: those added during one turn
// of the event loop are announced together on the next one (or at once through flush()).
//
// Two row numberings meet here. An "added" row counts from 0 in the order rows were added since
// the last clear; the model's own row (a QModelIndex row) is the row's place in the view, which
// differs once the view is sorted.

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/record.h"

namespace quorvi {

// How a column turns its stored value into text.
enum class CellFormat : std::uint8_t {
    AsIs,       // texts unchanged, whole numbers as digits, other numbers as their shortest text
    Amount,     // a number (or a text that reads as one) as an amount: 1,234.50
    WholeRate,  // a number (or a text that reads as one) with its fraction dropped: 2.5 shows 2
};

// A column: the record entry it shows, its title and the width of title and cells in pixels.
// A `stretch` column (else one keyed "nombre") widens by what the window grows beyond its first
// width, as far as the table has room.
struct Column {
    std::string key;
    std::string title;
    int width = 100;
    CellFormat format = CellFormat::AsIs;
    bool stretch = false;
};

// A cell as sorting compares it: nothing, a whole number, a double or a text (a text that reads as
// a number or a DD/MM/YYYY date sorts as one).
struct TableCell {
    enum Kind : std::uint8_t { EMPTY = 0, INT = 1, REAL = 2, TEXT = 3 };
    std::uint8_t kind = EMPTY;
    std::int64_t i = 0;
    double d = 0;
    std::string_view text;
};

// Which rows a filter keeps by their box.
enum class TickFilter : std::uint8_t { All, Ticked, Unticked };

// A filter of a table's rows: it keeps the rows with a cell (in `columns`, positions in the
// table's columns; every column when empty) that contains one of `needles` as searches compare
// texts (search_text.h: the needles in search form), and whose box is as `ticks` asks.
struct RowFilter {
    std::vector<std::string> needles;
    TickFilter ticks = TickFilter::All;
    std::vector<int> columns;
    bool active() const { return !needles.empty() || ticks != TickFilter::All; }
};

// Rows that another object keeps and a table shows without a copy of its own (the import
// preview, a period's lines). Rows are numbered from 0 in the order added; between two clears of
// the table they only grow. Row ids are distinct.
class TableRows {
public:
    virtual ~TableRows() = default;
    virtual std::size_t row_count() const = 0;
    virtual std::int64_t row_id(std::size_t row) const = 0;
    // The row of an id, -1 for none. This one searches rows whose ids increase with the row.
    virtual int row_of(std::int64_t rid) const;
    // Cell `col` (a position in the table's columns) as sorting compares it. Its text may point
    // into `buf`; any other text must stay valid while the rows do.
    virtual TableCell cell(std::size_t row, int col, std::string& buf) const = 0;
    // The text the cell shows, made when the view asks for it.
    virtual QString text(std::size_t row, int col) const = 0;
    // The row's text colour; an invalid colour gives GRAY.
    virtual QColor color(std::size_t row) const = 0;
    virtual bool checked(std::size_t row) const = 0;
    virtual void set_checked(std::size_t row, bool state) = 0;
    virtual void set_all(bool state) = 0;
};

class DataTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DataTableModel(std::vector<Column> cols, bool checkbox, QObject* parent = nullptr);
    ~DataTableModel() override;

    // --- Qt's table contract. Columns: the check box column (with check boxes), one per text
    // column, and an empty last column that fills the width so that row backgrounds span the body.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The only editable role is the check state, and only in the check box column: it is the
    // user's toggle, so a change is announced through boxToggled.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Orders the view by a column: numbers (amount texts such as "1,234.56" included) as numbers,
    // DD/MM/YYYY texts as dates, other texts in Spanish collation, in that order; empty cells
    // last either way; equal cells keep the order added. The check box column sorts by state.
    // Any other column (the filler, -1) brings back the order added. Rows added later take their
    // sorted places when they reach the view, also after a clear.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // --- Filling.
    // `rid` is the row id (0 is an id); without one the row's position counted from 1 since the
    // last clear. `color` is the text colour; empty (or not a colour) gives GRAY. The `_sel`
    // entry of `data` is the box's first state (ticked when absent).
    void add_row(const Record& data, std::optional<std::int64_t> rid, const QString& color);
    void clear();
    void reserve(std::size_t rows);
    // Hands pending rows to the view now.
    void flush();

    // --- Rows kept elsewhere. With `rows` the table shows those rows, not its own: check
    // states are read and written there, add_row and reserve do nothing, and clear forgets the
    // rows shown (the owner empties `rows`). rows_added() tells the model that rows were added to
    // `rows`; they reach the view as add_row's do.
    void show_rows(std::unique_ptr<TableRows> rows);
    TableRows* rows() const { return source_.get(); }
    void rows_added();

    // --- Filtering. Only the rows the filter keeps are in view, and so in rowCount, in what is
    // exported and in set_all. It holds through clear() and show_rows() and sorts out rows added
    // later as they reach the view. A box toggled while the filter asks for ticked or unticked
    // rows keeps its row in view until the filter is set again (a row does not vanish under the
    // user's hand).
    void set_filter(RowFilter filter);
    const RowFilter& filter() const { return filter_; }
    bool filtering() const { return filter_.active(); }
    // Row ids of the rows in view, in view order.
    std::vector<std::int64_t> view_ids() const;

    // --- Check states.
    std::vector<std::int64_t> get_selected() const;
    // Every box in view takes `state` (every box when nothing is filtered out); nothing is
    // announced through boxToggled.
    void set_all(bool state);
    // The state held for a row id (that of the latest row added with it); empty for an unknown id
    // or in a table without check boxes.
    std::optional<bool> state_of(std::int64_t rid) const;
    // Sets the box of a row id without announcing it (a save that failed puts the box back).
    void set_checked(std::int64_t rid, bool state);
    // Every row's box by added position, and the same put back.
    std::vector<bool> check_states() const;
    void set_check_states(const std::vector<bool>& states);
    // Flips an added row's box as the user's click does.
    void toggle(int added);

    // --- Reading rows by added position.
    int added_count() const {
        return static_cast<int>(source_ ? source_->row_count() : rows_.size());
    }
    QString cell_text(int added, int col) const;
    QColor text_color(int added) const;
    std::int64_t row_id(int added) const {
        return source_ ? source_->row_id(static_cast<std::size_t>(added)) : rows_[added].rid;
    }
    // A note shown when the pointer rests on the rows with id `rid` (why a row is marked).
    void set_tooltip(std::int64_t rid, const QString& text) { tooltips_[rid] = text; }
    QString tooltip(int added) const {
        if (tooltips_.empty()) return {};
        const auto it = tooltips_.find(row_id(added));
        return it == tooltips_.end() ? QString() : it->second;
    }
    bool row_checked(int added) const {
        return source_ ? source_->checked(static_cast<std::size_t>(added)) : rows_[added].checked;
    }
    // Row background: WHITE and TBL_ALT alternating in view order.
    QColor background(int added) const;

    // --- Between the two numberings (the same while the view is neither sorted nor filtered).
    // Only rows in view have a view row; view_row gives -1 for the others.
    int added_row(int view_row) const {
        return mapped_ ? static_cast<int>(order_[view_row]) : view_row;
    }
    int view_row(int added) const {
        if (!mapped_) return added;
        if (added < 0 || static_cast<std::size_t>(added) >= place_.size()) return -1;
        return place_[added] == NOT_IN_VIEW ? -1 : static_cast<int>(place_[added]);
    }

    const std::vector<Column>& cols() const { return cols_; }
    bool checkbox() const { return checkbox_; }
    // Model column of the first text column (1 with check boxes, 0 without).
    int first_text_column() const { return checkbox_ ? 1 : 0; }

signals:
    // The user toggled a box (a click, Space, the accessible toggle action, toggle()).
    void boxToggled(std::int64_t rid);

private:
    struct Row {
        std::uint64_t start : 46;  // first byte of the row's cells in cells_
        std::uint64_t checked : 1;
        std::uint64_t first : 1;     // the first row added with its id: its place in cvars
        std::uint64_t repeated : 1;  // a later row took over its id's state
        std::uint64_t color : 15;    // index into colors_
        std::int64_t rid;
    };

    std::uint16_t color_index(const QString& color);
    void remember_id(std::size_t pos, std::int64_t rid);
    int holder_of(std::int64_t rid) const;
    // The added position whose box holds the state of `rid`; -1 for an unknown id.
    int position_of(std::int64_t rid) const;
    void schedule_flush();
    void emit_checks_changed(int first_view, int last_view);
    void order_rows(int count);
    void resort();
    // Whether the filter keeps an added row.
    bool passes(int added) const;
    // No row in view and none known: after a clear or a change of rows' source.
    void forget_view();

    // Cell `col` of an added row as sorting compares it.
    TableCell sort_cell(int added, int col, std::string& buf) const;

    const std::vector<Column> cols_;
    const bool checkbox_;
    std::unique_ptr<TableRows> source_;
    std::vector<Row> rows_;
    std::unordered_map<std::int64_t, QString> tooltips_;
    std::string cells_;  // every row's cells, one after another, tagged
    std::vector<QColor> colors_;
    QString last_color_name_;  // the colour of the last coloured row, looked up once
    std::uint16_t last_color_ = 0;

    // cvars: an id's place is its first row (marked `first`); its state is that of its latest row
    // (the first row too unless marked `repeated`). While ids arrive increasing no id can repeat
    // and no index is kept; the first id out of order builds `latest_` (id -> latest row) and
    // from then on it follows every row.
    bool increasing_ = true;
    std::int64_t max_rid_ = 0;
    std::unordered_map<std::int64_t, std::uint32_t> latest_;

    int shown_ = 0;       // added rows the view has been told of, in view or filtered out
    int view_count_ = 0;  // rows in view
    bool flush_pending_ = false;

    int sort_col_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    RowFilter filter_;
    std::vector<std::uint32_t> kept_;  // while filtering: the added rows kept, in added order
    static constexpr std::uint32_t NOT_IN_VIEW = 0xFFFFFFFFu;
    bool mapped_ = false;               // sorted or filtered: order_ and place_ hold the mapping
    std::vector<std::uint32_t> order_;  // view row -> added row
    std::vector<std::uint32_t> place_;  // added row -> view row, or NOT_IN_VIEW
};

}  // namespace quorvi
