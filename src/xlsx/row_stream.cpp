#include "xlsx/row_stream.h"

#include <deque>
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

// A row of a sheet already in memory. Its cells are looked up when asked for: copying every
// column of every row would cost rows x columns lookups, billions on a sheet whose data reaches
// the last row and column.
class SheetRow final : public RowView {
public:
    explicit SheetRow(const Sheet& sheet) : sheet_(sheet) {}
    void at(std::int64_t row) {
        row_ = row;
        cells_.clear();
    }
    std::int64_t number() const override { return row_; }
    CellView cell(std::int64_t col) const override {
        CellView v;
        if (col < 1 || col > sheet_.max_col()) return v;
        const Cell& c = cells_.emplace_back(sheet_.cell(row_, col));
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
    mutable std::deque<Cell> cells_;  // the row's cells asked for; their texts stay put
};

}  // namespace

bool read_rows(const std::string& path, const SheetFilter& want_sheet, const RowHandler& on_row) {
    const auto wb = Workbook::open(path);
    for (std::size_t s = 0; s < wb->sheet_count(); ++s) {
        const Sheet& sheet = wb->sheet(s);
        if (!want_sheet(sheet.name())) continue;
        // Every row up to the last is handed out: telling an empty row would take the same
        // lookups of every column.
        SheetRow row(sheet);
        for (std::int64_t r = 1; r <= sheet.max_row(); ++r) {
            row.at(r);
            if (!on_row(sheet.name(), row)) return false;
        }
    }
    return true;
}

}  // namespace quorvi::xlsx
