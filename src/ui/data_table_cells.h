#pragma once
// How DataTableModel keeps its cells: each row's cells one after another in one byte string, each
// a tag byte and then its value. Decoding is inline: sorting and painting walk many cells.

#include <QString>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "database/record.h"
#include "ui/data_table_model.h"

namespace quorvi::table_cells {

// Cell tags. Most texts are short, so their length rides in the tag. The first four are the kinds
// of TableCell.
enum : std::uint8_t {
    TAG_EMPTY = TableCell::EMPTY,     // absent or null
    TAG_INT = TableCell::INT,         // zigzag varint
    TAG_REAL = TableCell::REAL,       // the double's 8 bytes
    TAG_LONG_TEXT = TableCell::TEXT,  // varint length, then the bytes
    TAG_SHORT_TEXT = 4                // TAG_SHORT_TEXT + n: n bytes follow, n < MAX_SHORT_TEXT
};
constexpr std::size_t MAX_SHORT_TEXT = 256 - TAG_SHORT_TEXT;

// Appends a record entry (null when absent) as one cell.
void put_cell(std::string& out, const Value* v);

// A decoded cell: `kind` is TAG_EMPTY, TAG_INT, TAG_REAL or TAG_LONG_TEXT (any text).
using Cell = TableCell;

inline std::uint64_t get_varint(const char*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<std::uint8_t>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) return v;
    }
}

// Decodes the cell at `p` and returns the start of the next one.
inline const char* get_cell(const char* p, Cell& c) {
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
inline Cell cell_in(const char* p, int col) {
    Cell c;
    for (int i = 0; i < col; ++i) p = get_cell(p, c);
    get_cell(p, c);
    return c;
}

// The cell's number: its own, or the amount its text reads as; empty for other cells.
std::optional<double> number_of(const Cell& c);

QString utf8(std::string_view s);

// The cell's text as a column of that format shows it.
QString display(const Cell& c, CellFormat format);

}  // namespace quorvi::table_cells
