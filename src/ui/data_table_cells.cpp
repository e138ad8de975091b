/*
 * Packs record values into the tagged byte string that DataTableModel keeps, and turns decoded
 * cells back into numbers and display text. put_cell is the writing side: the bytes it appends
 * must match what get_cell reads, so a change of layout has to be made in both. number_of and
 * display take a cell that is already decoded, in which both text tags have become TAG_LONG_TEXT.
 */
#include "ui/data_table_cells.h"

#include <cmath>

#include "rules/rules.h"

namespace quorvi::table_cells {

namespace {

void put_varint(std::string& out, std::uint64_t v) {
    // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300
    // becomes AC 02.
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

}  // namespace

void put_cell(std::string& out, const Value* v) {
    if (!v || std::holds_alternative<std::monostate>(*v)) {
        out.push_back(static_cast<char>(TAG_EMPTY));
    } else if (auto* i = std::get_if<std::int64_t>(v)) {
        out.push_back(static_cast<char>(TAG_INT));
        const auto u = static_cast<std::uint64_t>(*i);
        // Zigzag keeps small negatives short: 3 is stored as 6 and -3 as 5, one byte each.
        put_varint(out, (u << 1) ^ (*i < 0 ? ~std::uint64_t{0} : 0));
    } else if (auto* d = std::get_if<double>(v)) {
        out.push_back(static_cast<char>(TAG_REAL));
        char bytes[sizeof(double)];
        std::memcpy(bytes, d, sizeof bytes);
        out.append(bytes, sizeof bytes);
    } else {
        const std::string& s = std::get<std::string>(*v);
        // A three-byte text gets tag 7 and no separate length; 251 bytes is the longest that fits,
        // as tag 255.
        if (s.size() < MAX_SHORT_TEXT) {
            out.push_back(static_cast<char>(TAG_SHORT_TEXT + s.size()));
        } else {
            out.push_back(static_cast<char>(TAG_LONG_TEXT));
            put_varint(out, s.size());
        }
        out += s;
    }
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
            // The cast drops the fraction towards zero, so -2.7 shows as -2.
            if (const auto n = number_of(c)) {
                // Beyond the 64-bit range (or not finite) the number keeps its own text.
                if (std::isfinite(*n) && std::fabs(*n) < 9.2e18)
                    return QString::number(static_cast<std::int64_t>(*n));
                return QString::fromStdString(double_text(*n));
            }
            break;
    }
    // Amount and WholeRate cells that do not read as a number also end here and show their stored
    // text.
    switch (c.kind) {
        case TAG_INT:
            return QString::number(c.i);
        case TAG_REAL:
            return QString::fromStdString(double_text(c.d));
        default:
            return utf8(c.text);
    }
}

}  // namespace quorvi::table_cells
