#pragma once
// Reading a workbook row by row: the sheets a caller wants, their rows in order, without keeping a
// sheet's cells once its rows have been handed out. The loads of large workbooks use it so that
// their memory does not grow with the sheet.

#include <cstddef>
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

// Called for each sheet in workbook order with its name, after the rows of the sheets before it
// were handed out; returns whether to read its rows.
using SheetFilter = std::function<bool(const std::string& sheet)>;
// Called for each row of an accepted sheet that has at least one cell with a value, in increasing
// row order, with the sheet's name; returns false to stop reading (a cancelled load).
using RowHandler = std::function<bool(const std::string& sheet, const RowView& row)>;

// Reads the workbook at the path. Returns false when a handler stopped it, true otherwise. Every
// problem with the file ends in a std::runtime_error with the same messages as Workbook::open;
// rows handed out before a problem was found stay handed out.
//
// The shared strings and formats are read first; then each accepted sheet is inflated in chunks
// and its rows handed out as they arrive, so memory does not grow with the sheet. On a machine with
// more than one core each accepted sheet is parsed by a second thread a few thousand cells ahead,
// while its rows are handed out, and so the handler runs, on the calling thread. A refused sheet
// is not read at all (a damaged one is no error). Each row comes with the cells Workbook::open
// gives it: cells out of order within a row are sorted, and of cells written twice at one place
// the later one counts, also when a row's cells are split over several row elements in a row. A
// sheet whose rows go back to an earlier row (rare; no spreadsheet program writes them) is kept
// from that point on and handed out sorted once read, but only its rows after the last one handed
// out by then: rows stay in increasing order and each comes once, and the cells the sheet puts
// at or before that row later are left out.
bool read_rows(const std::string& path, const SheetFilter& want_sheet, const RowHandler& on_row);

// For tests: hands the XML tokenizer the inflated parts in pieces of at most `bytes` (0, the
// default: whole chunks as inflated), so that a test can cut every tag, attribute, reference and
// UTF-8 sequence in two. Not for use while a workbook is being read.
void set_piece_size_for_testing(std::size_t bytes);

}  // namespace quorvi::xlsx
