/*
 * Stores table rows compactly, or reads them from a TableRows source, and presents them to Qt's
 * view with filtering, check boxes and colours. New rows are stored at once but stay unknown to
 * the view until flush, which runs once per batch from the event loop and moves shown_ up to the
 * added count. While a sort or filter is active, order_ and place_ translate between view rows and
 * added rows; otherwise the two numberings coincide. Box changes write to the row or the source
 * first and then announce the view rows affected.
 */
#include "ui/data_table_model.h"

#include <QBrush>
#include <QMetaObject>
#include <algorithm>

#include "ui/data_table_cells.h"
#include "ui/palette.h"
#include "ui/search_text.h"

namespace quorvi {

using namespace table_cells;

namespace {

// color_index stops adding at this many colours, so the highest index it hands out is 0x7FFE and
// fits the 15 bits.
constexpr std::uint16_t MAX_COLORS = 0x7FFF;  // the width of Row::color

// A value's truth as the first state of a check box.
bool box_state(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return false;
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0.0;
    // Any non-empty text counts as ticked, "0" included.
    return !std::get<std::string>(v).empty();
}

}  // namespace

DataTableModel::DataTableModel(std::vector<Column> cols, bool checkbox, QObject* parent)
    : QAbstractTableModel(parent), cols_(std::move(cols)), checkbox_(checkbox) {
    // Index 0 must stay GRAY: color_index returns 0 for an empty, invalid or surplus colour, and
    // text_color falls back to it.
    colors_.push_back(QColor(GRAY));
}

DataTableModel::~DataTableModel() = default;

// --- Qt's table contract -----------------------------------------------------------------------

int DataTableModel::rowCount(const QModelIndex& parent) const {
    // Counts only rows already announced, not pending ones; a valid parent has no children because
    // the table is flat.
    return parent.isValid() ? 0 : view_count_;
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Three text columns with check boxes make 1 + 3 + 1 = 5, the last being the empty filler.
    return first_text_column() + static_cast<int>(cols_.size()) + 1;
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= view_count_ || index.column() >= columnCount())
        return {};
    const int row = added_row(index.row());
    if (row >= added_count()) return {};  // rows kept elsewhere, emptied before the table
    const int text_col = index.column() - first_text_column();
    const bool is_box = checkbox_ && index.column() == 0;
    const bool is_text = text_col >= 0 && text_col < static_cast<int>(cols_.size());
    switch (role) {
        case Qt::DisplayRole:
            if (is_text) return cell_text(row, text_col);
            return {};
        case Qt::CheckStateRole:
            if (is_box) return row_checked(row) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::ForegroundRole:
            return QBrush(text_color(row));
        case Qt::BackgroundRole:
            return QBrush(background(row));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::ToolTipRole: {
            const QString tip = tooltip(row);
            if (!tip.isEmpty()) return tip;
            return {};
        }
        default:
            return {};
    }
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::InitialSortOrderRole) return Qt::AscendingOrder;  // a first click sorts up
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (checkbox_ && section == 0) return QStringLiteral("Sel");
    const int text_col = section - first_text_column();
    if (text_col >= 0 && text_col < static_cast<int>(cols_.size()))
        return QString::fromStdString(cols_[text_col].title);
    return {};
}

Qt::ItemFlags DataTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // the current row is selected
    if (checkbox_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool DataTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !checkbox_ || !index.isValid() || index.column() != 0 ||
        index.row() >= view_count_)
        return false;
    const int row = added_row(index.row());
    const bool state = value.toInt() == Qt::Checked;
    // Setting the state a box already has still succeeds but emits no boxToggled; a real change
    // goes through toggle, which does.
    if (row_checked(row) != state) toggle(row);
    return true;
}

// --- Filling -----------------------------------------------------------------------------------

std::uint16_t DataTableModel::color_index(const QString& color) {
    if (color.isEmpty()) return 0;
    // Runs of rows with the same colour name skip both the parsing and the search.
    if (color == last_color_name_) return last_color_;
    last_color_name_ = color;
    // Set before the validity check so that a repeated invalid name also gets GRAY from the
    // shortcut above.
    last_color_ = 0;
    const QColor c(color);
    if (!c.isValid()) return 0;
    const auto found = std::find(colors_.begin(), colors_.end(), c);
    if (found != colors_.end()) {
        last_color_ = static_cast<std::uint16_t>(found - colors_.begin());
    } else if (colors_.size() < MAX_COLORS) {
        colors_.push_back(c);
        last_color_ = static_cast<std::uint16_t>(colors_.size() - 1);
    }
    return last_color_;
}

void DataTableModel::add_row(const Record& data, std::optional<std::int64_t> rid,
                             const QString& color) {
    if (source_) return;
    const std::size_t pos = rows_.size();
    Row row{};
    // Taken before any cell is appended, so it is the offset of this row's first cell.
    row.start = cells_.size();
    row.color = color_index(color);
    row.rid = rid ? *rid : static_cast<std::int64_t>(pos) + 1;
    if (checkbox_) {
        const Value* sel = data.find("_sel");
        row.checked = sel ? box_state(*sel) : true;
    }
    // The row has to be in rows_ before remember_id, which sets marks on rows_[pos].
    rows_.push_back(row);
    if (checkbox_) remember_id(pos, row.rid);
    // Absent entries are stored too, as empty cells: cell_in finds a column by counting cells, so
    // each row needs exactly one per column.
    for (const auto& c : cols_) put_cell(cells_, data.find(c.key));
    schedule_flush();
}

void DataTableModel::remember_id(std::size_t pos, std::int64_t rid) {
    // The first row may have any id, negative ones too; after it an id equal to the highest
    // already counts as out of order.
    if (increasing_ && (pos == 0 || rid > max_rid_)) {
        max_rid_ = rid;
        rows_[pos].first = 1;
        return;
    }
    if (increasing_) {
        // The first id out of order: index the rows so far, whose ids are all distinct.
        increasing_ = false;
        latest_.reserve(rows_.capacity());
        for (std::size_t i = 0; i < pos; ++i)
            latest_.emplace(rows_[i].rid, static_cast<std::uint32_t>(i));
    }
    // With ids 5, 9, 5 the third row finds 5 at row 0, marks that row repeated and points the id
    // at row 2. Row 0 stays the only one marked first, so the id keeps its place there.
    auto [it, fresh] = latest_.try_emplace(rid, static_cast<std::uint32_t>(pos));
    if (fresh) {
        rows_[pos].first = 1;
    } else {
        rows_[it->second].repeated = 1;  // the id keeps its place, the new row holds its state
        it->second = static_cast<std::uint32_t>(pos);
    }
}

void DataTableModel::schedule_flush() {
    // One queued call serves all rows added before it runs. A direct flush leaves that call
    // queued; it then does nothing unless more rows have come.
    if (flush_pending_) return;
    flush_pending_ = true;
    QMetaObject::invokeMethod(this, &DataTableModel::flush, Qt::QueuedConnection);
}

void DataTableModel::flush() {
    flush_pending_ = false;
    const int total = added_count();
    if (shown_ >= total) return;
    if (!mapped_) {
        // Without sort or filter, view rows equal added rows, so the new ones form one block at
        // the end. Qt requires the counts to change between the begin and end calls.
        beginInsertRows(QModelIndex(), shown_, total - 1);
        shown_ = view_count_ = total;
        endInsertRows();
        return;
    }
    // The new rows the filter keeps.
    std::vector<std::uint32_t> fresh;
    // Only rows from shown_ on are tested, which is why a row whose box changes under a tick
    // filter stays in view. The test comes before beginInsertRows because the range announced
    // needs the number kept.
    for (int a = shown_; a < total; ++a)
        if (passes(a)) fresh.push_back(static_cast<std::uint32_t>(a));
    if (filtering()) kept_.insert(kept_.end(), fresh.begin(), fresh.end());
    if (fresh.empty()) {
        shown_ = total;
        // Filtered-out rows still get an entry in place_, so view_row answers -1 for them.
        place_.resize(static_cast<std::size_t>(total), NOT_IN_VIEW);
        return;
    }
    if (sort_col_ >= 0 && view_count_ == 0) {
        // A sorted table refilled: the rows arrive in their sorted places.
        beginInsertRows(QModelIndex(), 0, static_cast<int>(fresh.size()) - 1);
        shown_ = total;
        order_rows(total);
        endInsertRows();
        return;
    }
    // Kept rows are first appended in added order: with 4 rows in view and 2 kept, view rows 4 and
    // 5 are announced.
    beginInsertRows(QModelIndex(), view_count_, view_count_ + static_cast<int>(fresh.size()) - 1);
    shown_ = total;
    place_.resize(static_cast<std::size_t>(total), NOT_IN_VIEW);
    for (std::uint32_t a : fresh) {
        place_[a] = static_cast<std::uint32_t>(order_.size());
        order_.push_back(a);
    }
    view_count_ = static_cast<int>(order_.size());
    endInsertRows();
    if (sort_col_ >= 0) resort();  // the new rows move to their places
}

void DataTableModel::set_filter(RowFilter filter) {
    // Brings pending rows into shown_, so the loop below judges every added row by the new filter.
    flush();
    beginResetModel();
    filter_ = std::move(filter);
    // kept_ is rebuilt from nothing in ascending added order, the order in which flush later
    // extends it.
    kept_.clear();
    if (filtering())
        for (int a = 0; a < shown_; ++a)
            if (passes(a)) kept_.push_back(static_cast<std::uint32_t>(a));
    order_rows(shown_);
    endResetModel();
}

bool DataTableModel::passes(int added) const {
    // The box condition and the text condition must both hold; the box is tested first as it needs
    // no decoding.
    if (checkbox_ && filter_.ticks != TickFilter::All &&
        row_checked(added) != (filter_.ticks == TickFilter::Ticked))
        return false;
    if (filter_.needles.empty()) return true;
    // Both strings outlive the lambda's views: c.text may point into buf, and text into shown.
    std::string buf, shown;
    auto test = [&](int col) {
        const Cell c = sort_cell(added, col, buf);
        std::string_view text = c.text;
        if (c.kind == TAG_EMPTY) return false;
        // Numbers are searched as they are displayed, so the double 1234.5 in an Amount column is
        // matched as 1,234.50. Empty cells never match.
        if (c.kind != TAG_LONG_TEXT) {
            shown = cell_text(added, col).toStdString();
            text = shown;
        }
        for (const std::string& n : filter_.needles)
            if (search_contains(text, n)) return true;
        return false;
    };
    if (filter_.columns.empty()) {
        for (int col = 0; col < static_cast<int>(cols_.size()); ++col)
            if (test(col)) return true;
        return false;
    }
    // Positions outside the table are skipped; if no listed column exists, no row passes.
    for (int col : filter_.columns)
        if (col >= 0 && col < static_cast<int>(cols_.size()) && test(col)) return true;
    return false;
}

std::vector<std::int64_t> DataTableModel::view_ids() const {
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(view_count_));
    for (int v = 0; v < view_count_; ++v) ids.push_back(row_id(added_row(v)));
    return ids;
}

void DataTableModel::show_rows(std::unique_ptr<TableRows> rows) {
    beginResetModel();
    // A null pointer returns the table to its own rows, which start out empty here.
    source_ = std::move(rows);
    rows_ = {};
    cells_ = {};
    latest_ = {};
    increasing_ = true;
    max_rid_ = 0;
    tooltips_.clear();
    forget_view();
    endResetModel();
    // The source may already hold rows; this schedules their announcement, after the reset has set
    // shown_ to 0.
    rows_added();
}

void DataTableModel::rows_added() {
    if (added_count() > shown_) schedule_flush();
}

// The filter, sort column, colours and source are kept, so rows added afterwards are filtered and
// sorted as before.
void DataTableModel::clear() {
    beginResetModel();
    rows_ = {};
    tooltips_.clear();
    cells_ = {};
    latest_ = {};
    increasing_ = true;
    max_rid_ = 0;
    forget_view();
    endResetModel();
}

void DataTableModel::forget_view() {
    shown_ = view_count_ = 0;
    kept_ = {};
    order_ = {};
    place_ = {};
    // Recomputed since sort and filter outlast the rows; the next flush relies on it to choose
    // between the plain and the mapped path.
    mapped_ = sort_col_ >= 0 || filtering();
}

void DataTableModel::reserve(std::size_t rows) {
    if (source_) return;
    rows_.reserve(rows_.size() + rows);
    // Eight bytes per cell is only an estimate; longer contents make the string grow as usual.
    cells_.reserve(cells_.size() + rows * cols_.size() * 8);
    if (!increasing_) latest_.reserve(rows_.capacity());
}

// --- Check states ------------------------------------------------------------------------------

int DataTableModel::holder_of(std::int64_t rid) const {
    if (increasing_) {
        // Ids arrived increasing: rows are ordered by id.
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), rid,
                                         [](const Row& r, std::int64_t id) { return r.rid < id; });
        // lower_bound gives the first id not below rid, so equality has to be checked before the
        // row counts as found.
        return it != rows_.end() && it->rid == rid ? static_cast<int>(it - rows_.begin()) : -1;
    }
    const auto it = latest_.find(rid);
    return it == latest_.end() ? -1 : static_cast<int>(it->second);
}

std::vector<std::int64_t> DataTableModel::get_selected() const {
    std::vector<std::int64_t> out;
    if (!checkbox_) return out;
    // Source ids are distinct, so each row speaks for its own id.
    if (source_) {
        for (std::size_t i = 0, n = source_->row_count(); i < n; ++i)
            if (source_->checked(i)) out.push_back(source_->row_id(i));
        return out;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (!r.first) continue;
        // Each id is listed once, at its first row, with the state of its latest. For ids 5, 9, 5
        // with boxes off, on, on the result is 5, 9: the 5 comes from row 2.
        const Row& holder = r.repeated ? rows_[latest_.at(r.rid)] : r;
        if (holder.checked) out.push_back(r.rid);
    }
    return out;
}

int TableRows::row_of(std::int64_t rid) const {
    // Narrows to the first row whose id is not below rid. With ids 2, 5, 9, looking for 6 ends at
    // row 2, whose id 9 differs, so the result is -1. A source whose ids do not increase must
    // override this.
    std::size_t lo = 0, hi = row_count();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (row_id(mid) < rid)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == row_count() || row_id(lo) != rid) return -1;
    return static_cast<int>(lo);
}

int DataTableModel::position_of(std::int64_t rid) const {
    return source_ ? source_->row_of(rid) : holder_of(rid);
}

std::optional<bool> DataTableModel::state_of(std::int64_t rid) const {
    if (!checkbox_) return std::nullopt;
    const int pos = position_of(rid);
    if (pos < 0) return std::nullopt;
    return row_checked(pos);
}

void DataTableModel::set_checked(std::int64_t rid, bool state) {
    if (!checkbox_) return;
    const int pos = position_of(rid);
    if (pos < 0) return;
    if (source_)
        source_->set_checked(static_cast<std::size_t>(pos), state);
    else
        rows_[pos].checked = state;
    // A pending row must not be announced: in an unmapped view view_row would return its added
    // position, which the view does not have yet.
    if (pos < shown_) {
        const int v = view_row(pos);
        if (v >= 0) emit_checks_changed(v, v);
    }
}

std::vector<bool> DataTableModel::check_states() const {
    std::vector<bool> out(static_cast<std::size_t>(added_count()));
    for (int i = 0; i < added_count(); ++i) out[static_cast<std::size_t>(i)] = row_checked(i);
    return out;
}

void DataTableModel::set_check_states(const std::vector<bool>& states) {
    if (!checkbox_) return;
    // Lists of different length are matched from the start; rows beyond the shorter one keep their
    // boxes.
    const int n = std::min(added_count(), static_cast<int>(states.size()));
    for (int i = 0; i < n; ++i) {
        const bool st = states[static_cast<std::size_t>(i)];
        if (source_)
            source_->set_checked(static_cast<std::size_t>(i), st);
        else
            rows_[i].checked = st;
    }
    emit_checks_changed(0, view_count_ - 1);
}

void DataTableModel::emit_checks_changed(int first_view, int last_view) {
    // An empty view arrives here as 0 to -1 and is not announced.
    if (first_view > last_view) return;
    emit dataChanged(index(first_view, 0), index(last_view, 0), {Qt::CheckStateRole});
}

void DataTableModel::set_all(bool state) {
    if (!checkbox_) return;
    if (filtering()) {
        // Pending rows that pass the filter enter the view first, so they take the state as well;
        // filtered-out rows are left alone.
        flush();
        for (int v = 0; v < view_count_; ++v) {
            const int a = added_row(v);
            if (source_)
                source_->set_checked(static_cast<std::size_t>(a), state);
            else
                rows_[a].checked = state;
        }
    } else if (source_) {
        source_->set_all(state);
    } else {
        // Reaches pending rows without a flush, since it walks the stored rows and not the view.
        for (auto& r : rows_) r.checked = state;
    }
    emit_checks_changed(0, view_count_ - 1);
}

void DataTableModel::toggle(int added) {
    if (!checkbox_ || added < 0 || added >= added_count()) return;
    if (source_) {
        const auto row = static_cast<std::size_t>(added);
        source_->set_checked(row, !source_->checked(row));
    } else {
        rows_[added].checked = !rows_[added].checked;
    }
    if (added < shown_) {
        const int v = view_row(added);
        if (v >= 0) emit_checks_changed(v, v);
    }
    // Emitted after the state is written, so a slot that reads the box sees the new value. It is
    // sent even when the row is not in view.
    emit boxToggled(row_id(added));
}

// --- Reading -----------------------------------------------------------------------------------

QString DataTableModel::cell_text(int added, int col) const {
    if (source_) return source_->text(static_cast<std::size_t>(added), col);
    // cell_in decodes every cell before `col`, so later columns cost more to read. Neither index
    // is checked here; callers pass valid ones.
    return display(cell_in(cells_.data() + rows_[added].start, col), cols_[col].format);
}

QColor DataTableModel::text_color(int added) const {
    if (!source_) return colors_[rows_[added].color];
    const QColor c = source_->color(static_cast<std::size_t>(added));
    return c.isValid() ? c : colors_[0];
}

TableCell DataTableModel::sort_cell(int added, int col, std::string& buf) const {
    if (source_) return source_->cell(static_cast<std::size_t>(added), col, buf);
    // For the table's own rows a text cell is a view into cells_, valid only until cells_ changes,
    // as when add_row appends.
    return cell_in(cells_.data() + rows_[added].start, col);
}

QColor DataTableModel::background(int added) const {
    static const QColor white(WHITE), alt(TBL_ALT);
    // Stripes follow the view row, so they still alternate after sorting: added row 5 at view row
    // 2 is white. Rows pending or filtered out use their added position.
    const int shown_at = added < shown_ ? view_row(added) : -1;
    const int v = shown_at >= 0 ? shown_at : added;
    return v % 2 == 0 ? white : alt;
}

}  // namespace quorvi
