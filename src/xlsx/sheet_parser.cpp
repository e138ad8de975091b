/*
 * Turns the XML events of one worksheet into stored cells and pushes them to the sink. start()
 * raises flags for the open elements, text() fills the buffer only while one of them is being
 * collected, and end() closes the cell, which is when its buffered text gets a kind. Row and
 * column carry over from one element to the next, so events must come in document order.
 * SheetScanner bypasses the events: it calls start_row, start_cell and end_cell itself, setting
 * the buffer and value flags between the last two. Bad positions and shared indexes throw, while
 * unreadable numbers and dates are kept as text.
 */
#include "xlsx/sheet_parser.h"

#include <stdexcept>
#include <string_view>

#include "xlsx/cell_values.h"

namespace quorvi::xlsx::detail {

void SheetParser::start(const char* name, const char** atts) {
    const char* n = local_name(name);
    if (!in_data_) {
        if (equals(n, "sheetData")) in_data_ = true;
        return;
    }
    // Counted for unknown elements too, since end() takes one off for each; SheetScanner takes
    // over only at depth 0, that is, between rows.
    ++data_depth_;
    switch (n[0]) {
        case 'c':
            if (n[1] == 0) {
                const char* ref = nullptr;
                const char* type = nullptr;
                const char* style = nullptr;
                for (const char** a = atts; *a; a += 2) {
                    const char* an = a[0];
                    // Only one-letter names matter here; testing for an empty name first keeps
                    // an[1] inside the string.
                    if (an[0] == 0 || an[1] != 0) continue;
                    if (an[0] == 'r')
                        ref = a[1];
                    else if (an[0] == 't')
                        type = a[1];
                    else if (an[0] == 's')
                        style = a[1];
                }
                // An absent attribute must become a view with null data(), not an empty string:
                // start_cell numbers the cell by itself in the first case and parses the reference
                // in the second.
                auto view = [](const char* v) {
                    return v ? std::string_view(v) : std::string_view();
                };
                start_cell(view(ref), view(type), view(style));
            }
            return;
        case 'v':
            // A formula's text is never collected, because only this case and the inline text
            // below turn collecting on.
            if (n[1] == 0 && in_cell_) {
                collecting_ = true;
                has_value_ = true;
            }
            return;
        case 'r':
            if (equals(n, "row")) {
                const char* r = attribute(atts, "r");
                start_row(r ? std::string_view(r) : std::string_view());
            } else if (equals(n, "rPh")) {
                ++in_phonetic_;
            }
            return;
        case 'i':
            if (n[1] == 's' && n[2] == 0 && in_cell_) in_inline_ = true;
            return;
        case 't':
            // Texts inside rPh are skipped, so they do not mix with the cell's own; the texts of
            // several runs are appended to one buffer.
            if (n[1] == 0 && in_inline_ && in_phonetic_ == 0) {
                collecting_ = true;
                has_inline_ = true;
            }
            return;
        default:
            return;
    }
}

void SheetParser::end(const char* name) {
    if (!in_data_) return;
    if (data_depth_ > 0) --data_depth_;
    const char* n = local_name(name);
    switch (n[0]) {
        case 'c':
            if (n[1] == 0 && in_cell_) end_cell();
            return;
        case 'v':
        case 't':
            if (n[1] == 0) collecting_ = false;
            return;
        case 'r':
            if (in_phonetic_ > 0 && equals(n, "rPh")) --in_phonetic_;
            return;
        case 'i':
            if (n[1] == 's' && n[2] == 0) in_inline_ = false;
            return;
        case 's':
            // The depth is already 0 here, as the start of sheetData itself was not counted.
            if (equals(n, "sheetData")) in_data_ = false;
            return;
        default:
            return;
    }
}

// `why` continues a sentence whose subject is the sheet, so it has to begin with a verb.
void SheetParser::invalid(const std::string& why) const {
    throw std::runtime_error("El archivo .xlsx no es valido: la hoja '" + name_ + "' " + why);
}

std::string SheetParser::here() const { return column_name(col_) + std::to_string(row_); }

void SheetParser::start_row(std::string_view r) {
    std::uint64_t row = 0;
    if (r.data()) {
        if (!parse_uint(trim_ascii(r), row)) invalid("tiene una fila con numero no valido");
    } else {
        row = row_ + 1u;  // a row without a number follows the previous one
    }
    if (row < 1 || row > kMaxRows)
        invalid("tiene una fila fuera de los limites de Excel (1.048.576 filas)");
    row_ = static_cast<std::uint32_t>(row);
    // Makes the first cell without a reference land in column 1.
    col_ = 0;
}

void SheetParser::start_cell(std::string_view ref, std::string_view type, std::string_view style) {
    if (ref.data()) {
        // The reference also sets the row, overriding the row element's number: after "C5", a cell
        // without a reference becomes D5.
        switch (parse_cell_ref(ref, row_, col_)) {
            case RefParse::Ok:
                break;
            case RefParse::Malformed:
                invalid("tiene una referencia de celda no valida: '" +
                        std::string(ref.substr(0, 40)) + "'");
            case RefParse::OutOfRange:
                invalid(
                    "tiene una celda fuera de los limites de Excel (1.048.576 filas por "
                    "16.384 columnas): " +
                    std::string(ref.substr(0, 40)));
        }
    } else {
        // A cell without a reference follows the previous one in its row.
        if (row_ == 0) row_ = 1;
        // Tested before the increment, so col_ stays within the limit and fits the 16 bits
        // end_cell stores it in.
        if (col_ >= kMaxCols)
            invalid("tiene una fila con mas de 16.384 columnas (fila " + std::to_string(row_) +
                    ")");
        ++col_;
    }

    // Stays Number when the type is absent or not one of those below.
    type_ = CellType::Number;
    if (type.data()) {
        if (type == "s")
            type_ = CellType::Shared;
        else if (type == "str")
            type_ = CellType::FormulaText;
        else if (type == "inlineStr")
            type_ = CellType::Inline;
        else if (type == "b")
            type_ = CellType::Logical;
        else if (type == "e")
            type_ = CellType::Error;
        else if (type == "d")
            type_ = CellType::Iso;
    }
    date_style_ = false;
    if (style.data()) {
        std::uint64_t s = 0;
        // A style that is unreadable or beyond the table leaves the cell a plain number rather
        // than failing the sheet.
        if (parse_uint(style, s) && s < dates_.size()) date_style_ = dates_[s] != 0;
    }
    in_cell_ = true;
    // Clears what the previous cell left, so a caller that supplies the text and flags directly
    // must do so after start_cell.
    has_value_ = has_inline_ = false;
    buf_.clear();
}

void SheetParser::end_cell() {
    in_cell_ = in_inline_ = collecting_ = false;
    in_phonetic_ = 0;
    // Comes before the checks for a value: a cell without one is still noted as present, though it
    // is never pushed.
    sheet_.note_present(row_, col_);
    StoredCell c;
    c.row = row_;
    c.col = static_cast<std::uint16_t>(col_);
    c.integer = 0;
    switch (type_) {
        case CellType::Shared: {
            if (!has_value_) return;
            std::uint64_t i = 0;
            // The index is checked against the pool here, before it is stored and narrowed to 32
            // bits.
            if (!parse_uint(trim_ascii(buf_), i) || i >= shared_.size())
                invalid("usa en la celda " + here() + " un texto compartido que no existe");
            c.kind = StoredKind::SharedText;
            c.index = static_cast<std::uint32_t>(i);
            break;
        }
        case CellType::FormulaText:
        case CellType::Error:
            if (!has_value_) return;
            own_text(c);
            break;
        case CellType::Inline:
            // Text from either a v or an is element counts for this type.
            if (!has_inline_ && !has_value_) return;
            own_text(c);
            break;
        case CellType::Logical: {
            const std::string_view v = trim_ascii(buf_);
            if (!has_value_ || v.empty()) return;
            c.kind = StoredKind::Logical;
            // "1" and "true" give 1; other text that is not blank gives 0.
            c.integer = v == "1" || v == "true";
            break;
        }
        case CellType::Iso: {
            if (!has_value_ || trim_ascii(buf_).empty()) return;
            DateTime dt;
            // The parsed date only decides the kind; what is stored is the text itself.
            if (parse_iso_datetime(buf_, dt)) {
                c.kind = StoredKind::DateIso;
                c.index = sheet_.texts().add(buf_);
            } else {
                own_text(c);
            }
            break;
        }
        case CellType::Number: {
            if (!has_value_) return;
            std::int64_t i = 0;
            double d = 0;
            switch (parse_number(buf_, i, d)) {
                case NumberKind::Integer:
                    c.kind = StoredKind::Integer;
                    c.integer = i;
                    // Kept as a double too for the date test below, which works on d.
                    d = static_cast<double>(i);
                    break;
                case NumberKind::BigInteger:
                    c.kind = StoredKind::BigInteger;
                    c.index = sheet_.texts().add(whole_number_text(buf_));
                    break;
                case NumberKind::Float:
                    c.kind = StoredKind::Float;
                    c.number = d;
                    break;
                case NumberKind::Invalid:
                    // A blank value counts as no value, so nothing is pushed.
                    if (trim_ascii(buf_).empty()) return;
                    own_text(c);  // not a number: kept as the text it is
                    d = -1;
                    break;
            }
            DateTime dt;
            // Text is kept out by its kind, and a number that does not convert keeps the kind it
            // already has. With a date style and the 1900 system, 45292 becomes the serial for
            // 2024-01-01; number has to be set here because the Integer case filled only integer.
            if (date_style_ && c.kind != StoredKind::OwnText &&
                serial_to_datetime(d, date1904_, dt)) {
                c.kind = StoredKind::DateSerial;
                c.number = d;
            }
            break;
        }
    }
    sheet_.push(c);
}

void SheetParser::own_text(StoredCell& c) {
    // Works on buf_ in place, before the text is copied to the pool, so that an escape such as
    // _x000D_ is stored as the character it stands for.
    unescape_ooxml(buf_);
    c.kind = StoredKind::OwnText;
    c.index = sheet_.texts().add(buf_);
}

}  // namespace quorvi::xlsx::detail
