#include "xlsx/row_stream.h"

#include <memory>
#include <vector>

namespace quorvi::xlsx {

Cell to_cell(const CellView& v) {
    Cell c;
    c.kind = v.kind;
    c.text.assign(v.text);
    c.integer = v.integer;
    c.number = v.number;
    c.logical = v.logical;
    c.date = v.date;
    return c;
}

namespace {

// A row of a sheet already in memory, its cells copied when the row is reached.
class SheetRow final : public RowView {
public:
    explicit SheetRow(const Sheet& sheet) : sheet_(sheet) {}
    // Moves to a row; returns whether it has any cell with a value.
    bool at(std::int64_t row) {
        row_ = row;
        cells_.clear();
        bool any = false;
        for (std::int64_t c = 1; c <= sheet_.max_col(); ++c) {
            cells_.push_back(sheet_.cell(row, c));
            any = any || cells_.back().kind != CellKind::None;
        }
        return any;
    }
    std::int64_t number() const override { return row_; }
    CellView cell(std::int64_t col) const override {
        CellView v;
        if (col < 1 || col > static_cast<std::int64_t>(cells_.size())) return v;
        const Cell& c = cells_[static_cast<std::size_t>(col - 1)];
        v.kind = c.kind;
        v.text = c.text;
        v.integer = c.integer;
        v.number = c.number;
        v.logical = c.logical;
        v.date = c.date;
        return v;
    }

private:
    const Sheet& sheet_;
    std::int64_t row_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace

bool read_rows(const std::string& path, const SheetFilter& want_sheet, const RowHandler& on_row) {
    const auto wb = Workbook::open(path);
    for (std::size_t s = 0; s < wb->sheet_count(); ++s) {
        const Sheet& sheet = wb->sheet(s);
        if (!want_sheet(sheet.name())) continue;
        SheetRow row(sheet);
        for (std::int64_t r = 1; r <= sheet.max_row(); ++r) {
            if (!row.at(r)) continue;
            if (!on_row(sheet.name(), row)) return false;
        }
    }
    return true;
}

}  // namespace quorvi::xlsx
