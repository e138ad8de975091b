#include "ui/preview_rows.h"

#include <string>
#include <string_view>
#include <utility>

#include "rules/rules.h"
#include "ui/data_table_cells.h"
#include "ui/palette.h"

namespace quorvi {

namespace {

TableCell text_cell(std::string_view t) { return {TableCell::TEXT, 0, 0, t}; }
TableCell real_cell(double d) { return {TableCell::REAL, 0, d, {}}; }

TableCell value_cell(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return {TableCell::INT, *i, 0, {}};
    if (const auto* d = std::get_if<double>(&v)) return real_cell(*d);
    if (const auto* t = std::get_if<std::string>(&v)) return text_cell(*t);
    return {};
}

}  // namespace

PreviewRows::PreviewRows(PreviewStore& store, const std::vector<Column>& cols) : store_(store) {
    static const std::pair<const char*, Field> fields[] = {
        {"fecha", Field::Fecha}, {"rif", Field::Rif},   {"nombre", Field::Nombre},
        {"monto", Field::Monto}, {"mfmt", Field::Mfmt}, {"cod", Field::Cod},
        {"pct", Field::Pct},     {"ret", Field::Ret},   {"rfmt", Field::Rfmt},
        {"fac", Field::Fac},     {"ctrl", Field::Ctrl}, {"tipo", Field::Tipo},
        {"cat", Field::Cat},     {"_sel", Field::Sel}};
    for (const Column& c : cols) {
        Field f = Field::None;
        for (const auto& [name, field] : fields)
            if (c.key == name) f = field;
        fields_.push_back(f);
    }
}

TableCell PreviewRows::cell(std::size_t row, int col, std::string& buf) const {
    switch (fields_[static_cast<std::size_t>(col)]) {
        case Field::Fecha:
            return text_cell(store_.fecha(row));
        case Field::Rif:
            return text_cell(store_.rif(row));
        case Field::Nombre:
            return text_cell(store_.nombre(row));
        // The amount texts sort by the amount they show, which is the amount rounded to cents.
        case Field::Mfmt:
            return real_cell(redondear_centimos(store_.monto(row)));
        case Field::Rfmt:
            return real_cell(redondear_centimos(store_.ret(row)));
        case Field::Monto:
            return real_cell(store_.monto(row));
        case Field::Ret:
            return real_cell(store_.ret(row));
        case Field::Cod:
            return text_cell(store_.cod(row));
        case Field::Pct:
            return value_cell(store_.pct(row));
        case Field::Fac:
            return text_cell(store_.fac(row, buf));
        case Field::Ctrl:
            return text_cell(store_.ctrl(row, buf));
        case Field::Tipo:
            return text_cell(store_.tipo(row));
        case Field::Cat:
            return text_cell(store_.cat(row));
        case Field::Sel:
            return {TableCell::INT, store_.ticked(row) ? 1 : 0, 0, {}};
        case Field::None:
            break;
    }
    return {};
}

QString PreviewRows::text(std::size_t row, int col) const {
    switch (fields_[static_cast<std::size_t>(col)]) {
        case Field::Mfmt:
            return QString::fromStdString(fmt(store_.monto(row)));
        case Field::Rfmt:
            return QString::fromStdString(fmt(store_.ret(row)));
        default: {
            std::string buf;
            return table_cells::display(cell(row, col, buf), CellFormat::AsIs);
        }
    }
}

QColor PreviewRows::color(std::size_t row) const {
    switch (store_.tint(row)) {
        case PreviewStore::Tint::Blue:
            return QColor(BLUE);
        case PreviewStore::Tint::LeftOut:
            return QColor(RED);
        case PreviewStore::Tint::Doubtful:
            return QColor(ORANGE);
        case PreviewStore::Tint::Default:
            break;
    }
    return {};
}

}  // namespace quorvi
