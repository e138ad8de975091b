#include "ui/data_table_model.h"

#include <QBrush>
#include <QCollator>
#include <QLocale>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

#include "rules/rules.h"
#include "ui/palette.h"

namespace quorvi {

namespace {

// Cell encoding in DataTableModel::cells_: a tag byte, then the value. Most texts are short, so
// their length rides in the tag.
enum : std::uint8_t {
    TAG_EMPTY = 0,      // absent or null
    TAG_INT = 1,        // zigzag varint
    TAG_REAL = 2,       // the double's 8 bytes
    TAG_LONG_TEXT = 3,  // varint length, then the bytes
    TAG_SHORT_TEXT = 4  // TAG_SHORT_TEXT + n: n bytes follow, n < MAX_SHORT_TEXT
};
constexpr std::size_t MAX_SHORT_TEXT = 256 - TAG_SHORT_TEXT;
constexpr std::uint16_t MAX_COLORS = 0x7FFF;  // the width of Row::color

void put_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

std::uint64_t get_varint(const char*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<std::uint8_t>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) return v;
    }
}

void put_cell(std::string& out, const Value* v) {
    if (!v || std::holds_alternative<std::monostate>(*v)) {
        out.push_back(static_cast<char>(TAG_EMPTY));
    } else if (auto* i = std::get_if<std::int64_t>(v)) {
        out.push_back(static_cast<char>(TAG_INT));
        const auto u = static_cast<std::uint64_t>(*i);
        put_varint(out, (u << 1) ^ (*i < 0 ? ~std::uint64_t{0} : 0));
    } else if (auto* d = std::get_if<double>(v)) {
        out.push_back(static_cast<char>(TAG_REAL));
        char bytes[sizeof(double)];
        std::memcpy(bytes, d, sizeof bytes);
        out.append(bytes, sizeof bytes);
    } else {
        const std::string& s = std::get<std::string>(*v);
        if (s.size() < MAX_SHORT_TEXT) {
            out.push_back(static_cast<char>(TAG_SHORT_TEXT + s.size()));
        } else {
            out.push_back(static_cast<char>(TAG_LONG_TEXT));
            put_varint(out, s.size());
        }
        out += s;
    }
}

// A decoded cell: `kind` is TAG_EMPTY, TAG_INT, TAG_REAL or TAG_LONG_TEXT (any text).
struct Cell {
    std::uint8_t kind = TAG_EMPTY;
    std::int64_t i = 0;
    double d = 0;
    std::string_view text;
};

// Decodes the cell at `p` and returns the start of the next one.
const char* get_cell(const char* p, Cell& c) {
    const auto tag = static_cast<std::uint8_t>(*p++);
    switch (tag) {
        case TAG_EMPTY:
            c.kind = TAG_EMPTY;
            return p;
        case TAG_INT: {
            const std::uint64_t z = get_varint(p);
            c.kind = TAG_INT;
            c.i = static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
            return p;
        }
        case TAG_REAL:
            c.kind = TAG_REAL;
            std::memcpy(&c.d, p, sizeof(double));
            return p + sizeof(double);
        default: {
            const std::size_t n = tag == TAG_LONG_TEXT
                                      ? get_varint(p)
                                      : static_cast<std::size_t>(tag - TAG_SHORT_TEXT);
            c.kind = TAG_LONG_TEXT;
            c.text = std::string_view(p, n);
            return p + n;
        }
    }
}

// Cell `col` of the row whose cells start at `p`.
Cell cell_in(const char* p, int col) {
    Cell c;
    for (int i = 0; i < col; ++i) p = get_cell(p, c);
    get_cell(p, c);
    return c;
}

std::optional<double> number_of(const Cell& c) {
    switch (c.kind) {
        case TAG_INT:
            return static_cast<double>(c.i);
        case TAG_REAL:
            return c.d;
        case TAG_LONG_TEXT:
            return leer_monto(c.text);
        default:
            return std::nullopt;
    }
}

QString utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString display(const Cell& c, CellFormat format) {
    if (c.kind == TAG_EMPTY) return {};
    switch (format) {
        case CellFormat::AsIs:
            break;
        case CellFormat::Amount:
            if (const auto n = number_of(c)) return QString::fromStdString(fmt(*n));
            break;
        case CellFormat::WholeRate:
            if (c.kind == TAG_INT) return QString::number(c.i);
            if (const auto n = number_of(c)) {
                // Beyond the 64-bit range (or not finite) the number keeps its own text.
                if (std::isfinite(*n) && std::fabs(*n) < 9.2e18)
                    return QString::number(static_cast<std::int64_t>(*n));
                return QString::fromStdString(double_text(*n));
            }
            break;
    }
    switch (c.kind) {
        case TAG_INT:
            return QString::number(c.i);
        case TAG_REAL:
            return QString::fromStdString(double_text(c.d));
        default:
            return utf8(c.text);
    }
}

// --- Sorting

// Sort ranks: numbers, then dates, then texts; empty cells go last in either order.
enum Rank : std::uint8_t { RANK_NUMBER, RANK_DATE, RANK_TEXT, RANK_EMPTY };

struct SortKey {
    Rank rank = RANK_EMPTY;
    double value = 0;        // numbers; dates as YYYYMMDD
    std::uint32_t text = 0;  // texts: index of the collation key
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A number text as pages show amounts ("-1,234,567.89": commas between groups of three digits)
// or as an amount text reads ("1234.5", "2e3").
std::optional<double> sort_number(std::string_view s) {
    if (s.find(',') == std::string_view::npos) return leer_monto(s);
    s = trim_blanks(s);
    std::string plain;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) plain.push_back(s[i++]);
    std::size_t group = 0;
    for (; i < s.size() && is_digit(s[i]); ++i, ++group) plain.push_back(s[i]);
    if (group == 0 || group > 3) return std::nullopt;
    while (i < s.size() && s[i] == ',') {
        ++i;
        for (group = 0; i < s.size() && is_digit(s[i]); ++i, ++group) plain.push_back(s[i]);
        if (group != 3) return std::nullopt;
    }
    if (i < s.size() && s[i] != '.') return std::nullopt;
    for (; i < s.size(); ++i) plain.push_back(s[i]);
    return leer_monto(plain);
}

// A DD/MM/YYYY date (day and month of one or two digits) as YYYYMMDD.
std::optional<double> sort_date(std::string_view s) {
    s = trim_blanks(s);
    int part[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        const std::size_t start = i;
        for (; i < s.size() && is_digit(s[i]); ++i) part[p] = part[p] * 10 + (s[i] - '0');
        const std::size_t n = i - start;
        if (p < 2 ? (n < 1 || n > 2) : n != 4) return std::nullopt;
        if (p < 2 && (i >= s.size() || s[i++] != '/')) return std::nullopt;
    }
    if (i != s.size() || part[0] < 1 || part[0] > 31 || part[1] < 1 || part[1] > 12)
        return std::nullopt;
    return part[2] * 10000.0 + part[1] * 100.0 + part[0];
}

const QCollator& spanish_collator() {
    static const QCollator c = [] {
        QCollator x{QLocale(QLocale::Spanish, QLocale::Venezuela)};
        x.setCaseSensitivity(Qt::CaseInsensitive);
        return x;
    }();
    return c;
}

// Collation ranks of the printable ASCII characters, taken from the collator once. Each of them
// is one collation element with no contractions, so texts made of them alone compare rank by rank
// as the collator compares them, without a collation key per text; most tables hold only such
// texts. Rank 0 marks a character left out (one the collator ignores).
using AsciiRanks = std::array<std::uint8_t, 128>;

const AsciiRanks& ascii_ranks() {
    static const AsciiRanks ranks = [] {
        const QCollator& collator = spanish_collator();
        auto text = [](char c) { return QString(QLatin1Char(c)); };
        std::vector<char> chars;
        for (char c = 0x20; c < 0x7F; ++c)
            if (collator.compare(text(c), QString()) != 0) chars.push_back(c);
        std::stable_sort(chars.begin(), chars.end(),
                         [&](char a, char b) { return collator.compare(text(a), text(b)) < 0; });
        AsciiRanks r{};
        std::uint8_t rank = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (i == 0 || collator.compare(text(chars[i - 1]), text(chars[i])) != 0) ++rank;
            r[static_cast<unsigned char>(chars[i])] = rank;
        }
        return r;
    }();
    return ranks;
}

bool ranked(std::string_view s, const AsciiRanks& r) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < r.size() && r[u] != 0;
    });
}

int compare_ranked(std::string_view a, std::string_view b, const AsciiRanks& r) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = r[static_cast<unsigned char>(a[i])] - r[static_cast<unsigned char>(b[i])];
        if (d != 0) return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A value's truth as the first state of a check box.
bool box_state(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return false;
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0.0;
    return !std::get<std::string>(v).empty();
}

}  // namespace

DataTableModel::DataTableModel(std::vector<Column> cols, bool checkbox, QObject* parent)
    : QAbstractTableModel(parent), cols_(std::move(cols)), checkbox_(checkbox) {
    colors_.push_back(QColor(GRAY));
}

DataTableModel::~DataTableModel() = default;

// --- Qt's table contract -----------------------------------------------------------------------

int DataTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return first_text_column() + static_cast<int>(cols_.size()) + 1;
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_ || index.column() >= columnCount()) return {};
    const int row = added_row(index.row());
    const int text_col = index.column() - first_text_column();
    const bool is_box = checkbox_ && index.column() == 0;
    const bool is_text = text_col >= 0 && text_col < static_cast<int>(cols_.size());
    switch (role) {
        case Qt::DisplayRole:
            if (is_text) return cell_text(row, text_col);
            return {};
        case Qt::CheckStateRole:
            if (is_box) return rows_[row].checked ? Qt::Checked : Qt::Unchecked;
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
        index.row() >= shown_)
        return false;
    const int row = added_row(index.row());
    const bool state = value.toInt() == Qt::Checked;
    if (rows_[row].checked != state) toggle(row);
    return true;
}

void DataTableModel::sort(int column, Qt::SortOrder order) {
    const int text_col = column - first_text_column();
    const bool valid =
        (checkbox_ && column == 0) || (text_col >= 0 && text_col < static_cast<int>(cols_.size()));
    if (!valid && sort_col_ < 0) return;
    sort_col_ = valid ? column : -1;
    sort_order_ = order;
    resort();
}

void DataTableModel::resort() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The view's current row and selection follow their rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rows;
    rows.reserve(before.size());
    for (const QModelIndex& i : before) rows.push_back(added_row(i.row()));
    order_rows(shown_);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(view_row(rows[i]), before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Orders the first `count` added rows by the sort column.
void DataTableModel::order_rows(int count) {
    order_.clear();
    place_.clear();
    if (sort_col_ < 0 || count == 0) {
        order_.shrink_to_fit();
        place_.shrink_to_fit();
        return;
    }
    std::vector<SortKey> keys(static_cast<std::size_t>(count));
    std::vector<std::string_view> texts;
    const AsciiRanks& ranks = ascii_ranks();
    bool all_ranked = true;
    const bool by_box = checkbox_ && sort_col_ == 0;
    const int col = sort_col_ - first_text_column();
    for (int a = 0; a < count; ++a) {
        SortKey& k = keys[a];
        if (by_box) {
            k = {RANK_NUMBER, rows_[a].checked ? 1.0 : 0.0, 0};
            continue;
        }
        const Cell c = cell_in(cells_.data() + rows_[a].start, col);
        std::optional<double> n;
        if (c.kind == TAG_INT || c.kind == TAG_REAL) {
            n = number_of(c);
        } else if (c.kind == TAG_LONG_TEXT) {
            n = sort_number(c.text);
            if (!n) {
                if (const auto d = sort_date(c.text)) {
                    k = {RANK_DATE, *d, 0};
                    continue;
                }
            }
        }
        // Not-a-number and empty texts go with the empty cells.
        if (n && !std::isnan(*n)) {
            k = {RANK_NUMBER, *n, 0};
        } else if (c.kind == TAG_LONG_TEXT && !c.text.empty()) {
            k = {RANK_TEXT, 0, static_cast<std::uint32_t>(texts.size())};
            texts.push_back(c.text);
            all_ranked = all_ranked && ranked(c.text, ranks);
        }
    }
    // Any other text: collation keys for all.
    std::vector<QCollatorSortKey> collated;
    if (!all_ranked) {
        collated.reserve(texts.size());
        for (std::string_view t : texts) collated.push_back(spanish_collator().sortKey(utf8(t)));
    }
    order_.resize(keys.size());
    std::iota(order_.begin(), order_.end(), 0u);
    const bool down = sort_order_ == Qt::DescendingOrder;
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
        const SortKey& a = keys[x];
        const SortKey& b = keys[y];
        if (a.rank != b.rank) {
            if (a.rank == RANK_EMPTY || b.rank == RANK_EMPTY) return b.rank == RANK_EMPTY;
            return down ? a.rank > b.rank : a.rank < b.rank;
        }
        int cmp = 0;
        if (a.rank == RANK_TEXT)
            cmp = all_ranked ? compare_ranked(texts[a.text], texts[b.text], ranks)
                             : collated[a.text].compare(collated[b.text]);
        else if (a.rank != RANK_EMPTY)
            cmp = a.value < b.value ? -1 : (b.value < a.value ? 1 : 0);
        return down ? cmp > 0 : cmp < 0;
    });
    place_.resize(order_.size());
    for (std::size_t v = 0; v < order_.size(); ++v)
        place_[order_[v]] = static_cast<std::uint32_t>(v);
}

// --- Filling -----------------------------------------------------------------------------------

std::uint16_t DataTableModel::color_index(const QString& color) {
    if (color.isEmpty()) return 0;
    if (color == last_color_name_) return last_color_;
    last_color_name_ = color;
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
    const std::size_t pos = rows_.size();
    Row row{};
    row.start = cells_.size();
    row.color = color_index(color);
    row.rid = rid ? *rid : static_cast<std::int64_t>(pos) + 1;
    if (checkbox_) {
        const Value* sel = data.find("_sel");
        row.checked = sel ? box_state(*sel) : true;
    }
    rows_.push_back(row);
    if (checkbox_) remember_id(pos, row.rid);
    for (const auto& c : cols_) put_cell(cells_, data.find(c.key));
    schedule_flush();
}

void DataTableModel::remember_id(std::size_t pos, std::int64_t rid) {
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
    auto [it, fresh] = latest_.try_emplace(rid, static_cast<std::uint32_t>(pos));
    if (fresh) {
        rows_[pos].first = 1;
    } else {
        rows_[it->second].repeated = 1;  // the id keeps its place, the new row holds its state
        it->second = static_cast<std::uint32_t>(pos);
    }
}

void DataTableModel::schedule_flush() {
    if (flush_pending_) return;
    flush_pending_ = true;
    QMetaObject::invokeMethod(this, &DataTableModel::flush, Qt::QueuedConnection);
}

void DataTableModel::flush() {
    flush_pending_ = false;
    const int total = added_count();
    if (shown_ >= total) return;
    if (sort_col_ >= 0 && shown_ == 0) {
        // A sorted table refilled: the rows arrive in their sorted places.
        beginInsertRows(QModelIndex(), 0, total - 1);
        order_rows(total);
        shown_ = total;
        endInsertRows();
        return;
    }
    beginInsertRows(QModelIndex(), shown_, total - 1);
    for (int a = shown_; !order_.empty() && a < total; ++a) {
        order_.push_back(static_cast<std::uint32_t>(a));
        place_.push_back(static_cast<std::uint32_t>(a));
    }
    shown_ = total;
    endInsertRows();
    if (sort_col_ >= 0) resort();  // the new rows move to their places
}

void DataTableModel::clear() {
    beginResetModel();
    rows_ = {};
    tooltips_.clear();
    cells_ = {};
    latest_ = {};
    increasing_ = true;
    max_rid_ = 0;
    shown_ = 0;
    order_ = {};
    place_ = {};
    endResetModel();
}

void DataTableModel::reserve(std::size_t rows) {
    rows_.reserve(rows_.size() + rows);
    cells_.reserve(cells_.size() + rows * cols_.size() * 8);
    if (!increasing_) latest_.reserve(rows_.capacity());
}

// --- Check states ------------------------------------------------------------------------------

int DataTableModel::holder_of(std::int64_t rid) const {
    if (increasing_) {
        // Ids arrived increasing: rows are ordered by id.
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), rid,
                                         [](const Row& r, std::int64_t id) { return r.rid < id; });
        return it != rows_.end() && it->rid == rid ? static_cast<int>(it - rows_.begin()) : -1;
    }
    const auto it = latest_.find(rid);
    return it == latest_.end() ? -1 : static_cast<int>(it->second);
}

std::vector<std::int64_t> DataTableModel::get_selected() const {
    std::vector<std::int64_t> out;
    if (!checkbox_) return out;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (!r.first) continue;
        const Row& holder = r.repeated ? rows_[latest_.at(r.rid)] : r;
        if (holder.checked) out.push_back(r.rid);
    }
    return out;
}

std::optional<bool> DataTableModel::state_of(std::int64_t rid) const {
    if (!checkbox_) return std::nullopt;
    const int holder = holder_of(rid);
    if (holder < 0) return std::nullopt;
    return rows_[holder].checked;
}

void DataTableModel::emit_checks_changed(int first_view, int last_view) {
    if (first_view > last_view) return;
    emit dataChanged(index(first_view, 0), index(last_view, 0), {Qt::CheckStateRole});
}

void DataTableModel::set_all(bool state) {
    if (!checkbox_) return;
    for (auto& r : rows_) r.checked = state;
    emit_checks_changed(0, shown_ - 1);
}

void DataTableModel::toggle(int added) {
    if (!checkbox_ || added < 0 || added >= added_count()) return;
    Row& r = rows_[added];
    r.checked = !r.checked;
    if (added < shown_) {
        const int v = view_row(added);
        emit_checks_changed(v, v);
    }
    emit boxToggled(r.rid);
}

// --- Reading -----------------------------------------------------------------------------------

QString DataTableModel::cell_text(int added, int col) const {
    return display(cell_in(cells_.data() + rows_[added].start, col), cols_[col].format);
}

QColor DataTableModel::background(int added) const {
    static const QColor white(WHITE), alt(TBL_ALT);
    const int v = added < shown_ ? view_row(added) : added;
    return v % 2 == 0 ? white : alt;
}

}  // namespace quorvi
