#pragma once
// The import preview as the rows of a DataTable: the table reads the preview store in place, its
// ticks included, and makes each cell's text when the view asks for it.

#include <cstdint>
#include <vector>

#include "import/preview_store.h"
#include "ui/data_table_model.h"

namespace quorvi {

class PreviewRows final : public TableRows {
public:
    // `cols` are the table's columns; each key names a record entry (fecha, rif, nombre, monto,
    // mfmt, cod, pct, ret, rfmt, fac, ctrl, tipo, cat, _sel). Cells show and sort as they would
    // for the row's record added with add_row; a row the import leaves out has the colour RED,
    // a row whose amount needs a look ORANGE, a companies' row BLUE.
    PreviewRows(PreviewStore& store, const std::vector<Column>& cols);

    std::size_t row_count() const override { return store_.size(); }
    std::int64_t row_id(std::size_t row) const override { return static_cast<std::int64_t>(row); }
    TableCell cell(std::size_t row, int col, std::string& buf) const override;
    QString text(std::size_t row, int col) const override;
    QColor color(std::size_t row) const override;
    bool checked(std::size_t row) const override { return store_.ticked(row); }
    void set_checked(std::size_t row, bool state) override { store_.set_ticked(row, state); }
    void set_all(bool state) override { store_.set_all_ticked(state); }

private:
    enum class Field : std::uint8_t {
        None,
        Fecha,
        Rif,
        Nombre,
        Monto,
        Mfmt,
        Cod,
        Pct,
        Ret,
        Rfmt,
        Fac,
        Ctrl,
        Tipo,
        Cat,
        Sel
    };

    PreviewStore& store_;
    std::vector<Field> fields_;
};

}  // namespace quorvi
