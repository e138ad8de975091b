// The cells of a list's mapped columns as gathered, and their reading as amounts and rates.

#include <charconv>
#include <cmath>

#include "import/cell_text.h"
#include "import/mapped_columns.h"

namespace quorvi::mapped {

namespace {

// --- Cells as text -------------------------------------------------------------------------------

// An identifier-like cell (RIF, invoice, control, code): a floating number gives the digits of
// its integral part, as a cell formatted without decimals shows it.
std::string number_like_text(const CellView& c) {
    if (c.kind == CellKind::Float && c.text.empty() && std::isfinite(c.number))
        return integral_text(c.number);
    return cell_text(c);
}

// Whether a text is all white space; most texts answer at their first byte.
bool blank_text(std::string_view t) {
    for (char ch : t) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80) return trim(t).empty();
        if (b != ' ' && (b < '\t' || b > '\r')) return false;
    }
    return true;
}

}  // namespace

RawCell raw_cell(const CellView& c, CampoMapeo campo, Gathered& g) {
    PreviewStore& texts = g.texts;
    RawCell r;
    if (c.kind == CellKind::None) return r;
    if (c.kind == CellKind::Text && blank_text(c.text)) return r;
    if (text_field(campo)) {
        r.kind = CellKind::Text;
        // Invoice and control numbers rarely repeat: kept without looking for an equal text.
        const bool unique = campo == CampoMapeo::Factura || campo == CampoMapeo::Control;
        if (c.kind == CellKind::Text) {
            r.text = unique ? texts.add_text(c.text) : g.intern(c);
        } else if (c.kind == CellKind::Integer) {
            char buf[24];
            const auto res = std::to_chars(buf, buf + sizeof buf, c.integer);
            const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
            r.text = unique ? texts.add_text(digits) : texts.intern(digits);
        } else {
            const std::string t = campo == CampoMapeo::Nombre ? cell_text(c) : number_like_text(c);
            r.text = unique ? texts.add_text(t) : texts.intern(t);
        }
        return r;
    }
    r.kind = c.kind;
    switch (c.kind) {
        case CellKind::Text:
            r.text = g.intern(c);
            break;
        case CellKind::Integer:
            r.number = static_cast<double>(c.integer);
            break;
        case CellKind::Float:
            r.number = c.number;
            break;
        case CellKind::Date:
            r.number =
                c.date.has_date ? (c.date.year * 100.0 + c.date.month) * 100 + c.date.day : -1;
            break;
        default:
            break;
    }
    return r;
}

// The number of a cell read as an amount or a rate, or why it cannot be.
Number read_number(const RawCell& c, NumberColumn& col, const PreviewStore& texts, bool percent,
                   const char* what) {
    // The value first; the reason is only worded for a cell without one.
    bool ambiguous = false;
    if (c.kind == CellKind::Integer || c.kind == CellKind::Float) {
        if (std::isfinite(c.number)) return {c.number, {}};
    } else if (c.kind == CellKind::Text) {
        const AmountReadings& r = col.of(texts, c.text, percent);
        ambiguous = r.ambiguous() && col.mark == DecimalMark::Unknown;
        const auto v = r.under(col.mark == DecimalMark::Unknown ? DecimalMark::Comma : col.mark);
        if (!ambiguous && v) return {v, {}};
    }
    const std::string w(what);
    switch (c.kind) {
        case CellKind::Logical:
            return {std::nullopt, w + " logico"};
        case CellKind::Date:
            return {std::nullopt, w + " con fecha"};
        case CellKind::Integer:
        case CellKind::Float:
            return {std::nullopt, w + " infinito o invalido"};
        case CellKind::Text:
            return {std::nullopt,
                    w + (ambiguous ? " ambiguo: " : " no numerico: ") + trim(texts.text(c.text))};
        default: {
            std::string lower = w;
            lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
            return {std::nullopt, "Sin " + lower};
        }
    }
}

std::string mark_name(DecimalMark m) { return m == DecimalMark::Point ? "punto" : "coma"; }

}  // namespace quorvi::mapped
