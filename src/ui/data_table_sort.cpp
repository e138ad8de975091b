// DataTableModel's sorting: the order of its rows by one column.
#include "ui/data_table_model.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numeric>

#include "rules/amount_text.h"
#include "rules/rules.h"
#include "ui/data_table_cells.h"

namespace quorvi {

using namespace table_cells;

namespace {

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

}  // namespace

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

// Puts the first `count` added rows that the filter keeps in view, ordered by the sort column.
void DataTableModel::order_rows(int count) {
    order_.clear();
    place_.clear();
    mapped_ = sort_col_ >= 0 || filtering();
    if (!mapped_) {
        order_.shrink_to_fit();
        place_.shrink_to_fit();
        view_count_ = count;
        return;
    }
    if (filtering()) {
        for (std::uint32_t a : kept_)
            if (static_cast<int>(a) < count) order_.push_back(a);
    } else {
        order_.resize(static_cast<std::size_t>(count));
        std::iota(order_.begin(), order_.end(), 0u);
    }
    view_count_ = static_cast<int>(order_.size());
    place_.assign(static_cast<std::size_t>(count), NOT_IN_VIEW);
    if (sort_col_ < 0 || order_.empty()) {
        for (std::size_t v = 0; v < order_.size(); ++v)
            place_[order_[v]] = static_cast<std::uint32_t>(v);
        return;
    }
    std::vector<SortKey> keys(static_cast<std::size_t>(count));
    std::vector<std::string_view> texts;
    const AsciiRanks& ranks = ascii_ranks();
    bool all_ranked = true;
    const bool by_box = checkbox_ && sort_col_ == 0;
    const int col = sort_col_ - first_text_column();
    std::string buf;
    std::deque<std::string> copies;  // texts a row source made for one call
    for (std::uint32_t a : order_) {
        SortKey& k = keys[a];
        if (by_box) {
            k = {RANK_NUMBER, row_checked(a) ? 1.0 : 0.0, 0};
            continue;
        }
        Cell c = sort_cell(a, col, buf);
        if (c.kind == TAG_LONG_TEXT && !buf.empty() && c.text.data() >= buf.data() &&
            c.text.data() < buf.data() + buf.size())
            c.text = copies.emplace_back(c.text);
        std::optional<double> n;
        if (c.kind == TAG_INT || c.kind == TAG_REAL) {
            n = number_of(c);
        } else if (c.kind == TAG_LONG_TEXT) {
            n = leer_monto_mostrado(c.text);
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
    for (std::size_t v = 0; v < order_.size(); ++v)
        place_[order_[v]] = static_cast<std::uint32_t>(v);
}

}  // namespace quorvi
