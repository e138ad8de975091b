/*
 * Turns stored withholding lines into table cells on request, without keeping a formatted copy of
 * them. The constructor translates column keys once into a kind and a field, and the cell and text
 * methods then switch on that kind. Cells carry typed values, while the display text of amounts
 * and rates is made separately.
 */
#include "ui/line_rows.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "rules/rules.h"
#include "ui/data_table_cells.h"
#include "ui/palette.h"

namespace quorvi {

namespace {

// The cell only views the characters, so their owner must outlive it.
TableCell text_cell(std::string_view t) { return {TableCell::TEXT, 0, 0, t}; }

TableCell value_cell(const StoredValue& v) {
    switch (v.kind) {
        case StoredValue::Int:
            return {TableCell::INT, v.i, 0, {}};
        case StoredValue::Real:
            return {TableCell::REAL, 0, v.d, {}};
        case StoredValue::Text:
            return text_cell(v.text);
        case StoredValue::Null:
            break;
    }
    return {};
}

std::optional<double> number(const StoredValue& v) {
    switch (v.kind) {
        case StoredValue::Int:
            return static_cast<double>(v.i);
        case StoredValue::Real:
            return v.d;
        case StoredValue::Text:
            // An amount stored as text is parsed, so it can be shown and sorted as a number;
            // unreadable text gives no value.
            return leer_monto(v.text);
        case StoredValue::Null:
            break;
    }
    return std::nullopt;
}

// A rate with its fraction dropped (2.5 shows 2), as a whole number where it is one.
std::optional<std::int64_t> whole(const StoredValue& v) {
    const std::optional<double> d = number(v);
    // The limit lies just under the largest 64-bit integer, about 9.22e18; converting a double
    // beyond that range, or one that is not finite, is undefined.
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

std::string whole_rate(const StoredValue& v) {
    // Falls back in steps: 2.5 gives "2", a number too large for an integer keeps its double form,
    // and a value that is no number shows as stored.
    if (const auto w = whole(v)) return std::to_string(*w);
    if (const auto d = number(v)) return double_text(*d);
    return value_text(v.value());
}

}  // namespace

LineRows::LineRows(LineList lines, const std::vector<Column>& cols) : lines_(std::move(lines)) {
    for (const Column& c : cols) {
        Col out;
        if (c.key == "seq")
            out.shown = Shown::Seq;
        else if (c.key == "mfmt")
            out = {Shown::Amount, LineField::Monto};
        else if (c.key == "pfmt")
            out.shown = Shown::Pct;
        else if (c.key == "rfmt")
            out = {Shown::Amount, LineField::Retenido};
        else if (c.key == "sfmt")
            out = {Shown::Amount, LineField::Sustraendo};
        else if (const auto f = line_field(c.key))
            out = {Shown::Stored, *f};
        // Pushed even when the key is unknown, so positions here match the table's columns; such a
        // column gives empty cells.
        cols_.push_back(out);
    }
}

int LineRows::row_of(std::int64_t rid) const {
    const auto at = lines_.position_of(rid);
    return at ? static_cast<int>(*at) : -1;
}

// Text made here is placed in buf and the cell points into it, so the caller must keep buf
// unchanged while using the cell.
TableCell LineRows::cell(std::size_t row, int col, std::string& buf) const {
    const Col& c = cols_[static_cast<std::size_t>(col)];
    switch (c.shown) {
        case Shown::Stored:
            return value_cell(lines_.get(row, c.field));
        case Shown::Seq:
            return {TableCell::INT, static_cast<std::int64_t>(row) + 1, 0, {}};
        case Shown::Amount:
            // An amount sorts by the amount it shows: the amount rounded to cents.
            if (const auto d = number(lines_.get(row, c.field)))
                return {TableCell::REAL, 0, redondear_centimos(*d), {}};
            buf = fmt(std::nullopt);
            return text_cell(buf);
        case Shown::Pct: {
            const StoredValue v = lines_.get(row, LineField::Porcentaje);
            // A rate of 2.5 becomes the integer 2, so the cell carries the figure shown, not the
            // stored fraction.
            if (const auto w = whole(v)) return {TableCell::INT, *w, 0, {}};
            buf = whole_rate(v);
            return text_cell(buf);
        }
        case Shown::None:
            break;
    }
    return {};
}

QString LineRows::text(std::size_t row, int col) const {
    const Col& c = cols_[static_cast<std::size_t>(col)];
    switch (c.shown) {
        case Shown::Amount:
            // A missing or unreadable amount passes through as no value, giving the same text that
            // the cell method puts in buf.
            return QString::fromStdString(fmt(number(lines_.get(row, c.field))));
        case Shown::Pct:
            return QString::fromStdString(whole_rate(lines_.get(row, LineField::Porcentaje)));
        default: {
            // Declared outside the call because the cell may point into it until the display text
            // is made.
            std::string buf;
            return table_cells::display(cell(row, col, buf), CellFormat::AsIs);
        }
    }
}

QColor LineRows::color(std::size_t row) const {
    const StoredValue code = lines_.get(row, LineField::Codigo);
    // Only a code stored as text matches; an integer 55 does not. Other lines return an invalid
    // QColor, meaning no colour of their own.
    if (code.kind == StoredValue::Text && code.text == "055") return QColor(BLUE);
    return {};
}

}  // namespace quorvi
