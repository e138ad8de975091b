#pragma once
// Reading a workbook row by row: the sheets a caller wants, their rows in order, without keeping a
// sheet's cells once its rows have been handed out. The loads of large workbooks use it so that
// their memory does not grow with the sheet.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "xlsx/xlsx.h"

namespace quorvi::xlsx {

// A cell of a streamed row. `text` points into the reader's buffers and is valid only during the
// row callback; the other fields are as in Cell.
struct CellView {
    CellKind kind = CellKind::None;
    std::string_view text;
    // A Text from the workbook's shared strings: its index there (equal indexes, equal texts), so
    // that a caller can keep what it computed from a text per index. -1 for any other cell.
    std::int64_t shared = -1;
    std::int64_t integer = 0;
    double number = 0;
    bool logical = false;
    DateTime date;
};

// The Cell of a view, its text copied.
Cell to_cell(const CellView& v);

// One row of a sheet while it is being read.
class RowView {
public:
    virtual ~RowView() = default;
    // The row's number, from 1.
    virtual std::int64_t number() const = 0;
    // The cell at the column numbered from 1; kind None when the row has no value there.
    virtual CellView cell(std::int64_t col) const = 0;
};

// Called for each sheet in workbook order with its name; returns whether to read its rows.
using SheetFilter = std::function<bool(const std::string& sheet)>;
// Called for each row of an accepted sheet that has at least one cell with a value, in increasing
// row order, with the sheet's name; returns false to stop reading (a cancelled load).
using RowHandler = std::function<bool(const std::string& sheet, const RowView& row)>;

// Reads the workbook at the path. Returns false when a handler stopped it, true otherwise. Every
// problem with the file ends in a std::runtime_error with the same messages as Workbook::open;
// rows handed out before a problem was found stay handed out.
bool read_rows(const std::string& path, const SheetFilter& want_sheet, const RowHandler& on_row);

}  // namespace quorvi::xlsx
