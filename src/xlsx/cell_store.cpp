#include "xlsx/cell_store.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "xlsx/cell_values.h"

namespace quorvi::xlsx::detail {

std::uint32_t TextPool::add(std::string_view s) {
    const std::uint64_t offset = chars.size();
    chars.append(s);
    entries.push_back(offset << 32 | s.size());
    return static_cast<std::uint32_t>(entries.size() - 1);
}

void SheetStore::compact() {
    std::stable_sort(cells_.begin(), cells_.end(), [](const StoredCell& a, const StoredCell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    // Of cells written twice at one place the later one counts, as in a sheet written in order.
    std::size_t kept = 0, own = 0;
    for (const StoredCell& c : cells_) {
        if (kept > 0 && cells_[kept - 1].row == c.row && cells_[kept - 1].col == c.col)
            cells_[kept - 1] = c;
        else
            cells_[kept++] = c;
    }
    cells_.resize(kept);
    for (const StoredCell& c : cells_) own += owns_text(c.kind);
    // The texts of the cells dropped go with them once they are most of the pool.
    if (texts_.size() > 2 * own + kCompactFrom) {
        TextPool live;
        for (StoredCell& c : cells_)
            if (owns_text(c.kind)) c.index = live.add(texts_.get(c.index));
        texts_ = std::move(live);
    }
    sorted_ = true;
    compact_at_ = std::max(2 * cells_.size(), kCompactFrom);
}

void SheetStore::finish() {
    if (!sorted_) compact();
    // What expect() reserved for the XML's size and the cells did not fill is given back: a
    // sheet whose cells were mostly written over holds far fewer than its XML suggested.
    if (cells_.capacity() > 2 * cells_.size() + kCompactFrom) cells_.shrink_to_fit();
    // A per-row index costs 4 bytes a row; build it only when rows are not much sparser than cells,
    // so that a lone cell on row 1,000,000 does not cost megabytes.
    if (max_row_ > 0 && max_row_ <= 4 * cells_.size() + 1024) {
        row_begin_.assign(static_cast<std::size_t>(max_row_) + 1, 0);
        std::size_t i = 0;
        for (std::uint32_t r = 1; r <= max_row_; ++r) {
            row_begin_[r - 1] = static_cast<std::uint32_t>(i);
            while (i < cells_.size() && cells_[i].row == r) ++i;
        }
        row_begin_[max_row_] = static_cast<std::uint32_t>(cells_.size());
    }
}

const StoredCell* SheetStore::find(std::uint32_t row, std::uint32_t col) const {
    const StoredCell* first;
    const StoredCell* last;
    if (!row_begin_.empty()) {
        first = cells_.data() + row_begin_[row - 1];
        last = cells_.data() + row_begin_[row];
        for (const StoredCell* c = first; c != last; ++c)
            if (c->col >= col) return c->col == col ? c : nullptr;
        return nullptr;
    }
    first = cells_.data();
    last = cells_.data() + cells_.size();
    const StoredCell* c =
        std::lower_bound(first, last, std::pair{row, col},
                         [](const StoredCell& a, const std::pair<std::uint32_t, std::uint32_t>& k) {
                             return a.row != k.first ? a.row < k.first : a.col < k.second;
                         });
    return c != last && c->row == row && c->col == col ? c : nullptr;
}

// The most cells reserved ahead for one sheet (64 MB); larger sheets grow as they are read.
constexpr std::uint64_t kReserveCellsMax = 4u << 20;

void SheetStore::expect(std::uint64_t xml_bytes) {
    // A cell takes 20 bytes of sheet XML at the least; pages reserved and never filled cost no
    // memory.
    cells_.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(xml_bytes / 20, kReserveCellsMax)));
}

CellView view_of(const StoredCell& c, const TextPool& own, const TextPool& shared, bool date1904) {
    CellView out;
    switch (c.kind) {
        case StoredKind::SharedText:
            out.kind = CellKind::Text;
            out.text = shared.get(c.index);
            out.shared = c.index;
            break;
        case StoredKind::OwnText:
            out.kind = CellKind::Text;
            out.text = own.get(c.index);
            break;
        case StoredKind::Integer:
            out.kind = CellKind::Integer;
            out.integer = c.integer;
            break;
        case StoredKind::Float:
            out.kind = CellKind::Float;
            out.number = c.number;
            break;
        case StoredKind::Logical:
            out.kind = CellKind::Logical;
            out.logical = c.integer != 0;
            break;
        case StoredKind::DateSerial:
            out.kind = CellKind::Date;
            out.number = c.number;
            serial_to_datetime(c.number, date1904, out.date);
            break;
        case StoredKind::BigInteger: {
            out.kind = CellKind::Float;
            out.text = own.get(c.index);
            const char* first = out.text.data() + (out.text.front() == '-' ? 1 : 0);
            const auto res = std::from_chars(first, out.text.data() + out.text.size(), out.number);
            if (res.ec == std::errc::result_out_of_range)
                out.number = std::numeric_limits<double>::infinity();
            if (first != out.text.data()) out.number = -out.number;
            break;
        }
        case StoredKind::DateIso:
            out.kind = CellKind::Date;
            parse_iso_datetime(own.get(c.index), out.date);
            out.number = datetime_to_serial(out.date, date1904);
            break;
    }
    return out;
}

Cell SheetStore::cell(std::int64_t row, std::int64_t col) const {
    if (row < 1 || col < 1 || row > max_row_ || col > max_col_) return Cell();
    const StoredCell* c = find(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
    if (!c) return Cell();
    return to_cell(view_of(*c, texts_, *shared_, date1904_));
}

}  // namespace quorvi::xlsx::detail
