#pragma once
// The parts of a workbook read before its sheets (the workbook part and its relationships, the
// shared strings, the cell formats), then each sheet's part on demand, streamed into a CellSink.
// Workbook::open keeps every sheet; read_rows hands each row out and forgets it.

#include <cstddef>
#include <memory>
#include <string>

#include "xlsx/cell_store.h"

namespace quorvi::xlsx::detail {

class WorkbookReader {
public:
    // Opens the workbook and reads every part but the sheets; the shared strings go into
    // `shared`, which must outlive the reader. Throws std::runtime_error for an unreadable file.
    WorkbookReader(const std::string& path, TextPool& shared);
    ~WorkbookReader();
    WorkbookReader(const WorkbookReader&) = delete;
    WorkbookReader& operator=(const WorkbookReader&) = delete;

    std::size_t sheet_count() const;
    const std::string& sheet_name(std::size_t i) const;
    bool date1904() const;
    // Reads the cells of sheet i into the sink and finishes it; throws std::runtime_error for a
    // missing or damaged part and for cells off the grid. `scan`: rows of plain cells are read
    // by the sheet scanner (sheet_scanner.h) instead of the tokenizer, with the same cells.
    void read_sheet(std::size_t i, CellSink& sink, bool scan = false);

private:
    struct State;
    std::unique_ptr<State> state_;
    const TextPool* shared_ = nullptr;
};

}  // namespace quorvi::xlsx::detail
