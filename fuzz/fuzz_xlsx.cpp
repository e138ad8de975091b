// The workbook reader on arbitrary bytes: it opens the file or throws std::runtime_error; every
// cell of an opened workbook reads back with a sound kind and value. Read row by row, the same
// file fails with the same message, or gives rows in increasing order within each sheet's used
// range whose cells are sound.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "fuzz_support.h"
#include "xlsx/row_stream.h"
#include "xlsx/xlsx.h"

namespace {

using quorvi::xlsx::Cell;
using quorvi::xlsx::CellKind;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

void check(const Cell& c) {
    switch (c.kind) {
        case CellKind::Text:
            if (!valid_utf8(c.text)) broken("a text cell is not UTF-8");
            break;
        case CellKind::Date:
            if (c.date.has_date &&
                (c.date.month < 1 || c.date.month > 12 || c.date.day < 1 || c.date.day > 31))
                broken("a date outside the calendar");
            if (c.date.hour < 0 || c.date.hour > 23 || c.date.minute < 0 || c.date.minute > 59 ||
                c.date.second < 0 || c.date.second > 60)
                broken("a time outside the clock");
            break;
        default:
            break;
    }
}

// Every cell when the used range is small; otherwise the first rows and columns, the last row and
// the last column, so that a lying range cannot make one input run for minutes.
void read_sheet(const quorvi::xlsx::Sheet& sheet) {
    const std::int64_t rows = sheet.max_row(), cols = sheet.max_col();
    if (rows < 0 || rows > 1048576 || cols < 0 || cols > 16384) broken("used range off the grid");
    if ((rows == 0) != (cols == 0)) broken("used range with rows but no columns");
    const bool small = rows * cols <= (1 << 18);
    const std::int64_t row_limit = small ? rows : std::min<std::int64_t>(rows, 512);
    const std::int64_t col_limit = small ? cols : std::min<std::int64_t>(cols, 64);
    for (std::int64_t r = 1; r <= row_limit; ++r)
        for (std::int64_t c = 1; c <= col_limit; ++c) check(sheet.cell(r, c));
    if (!small) {
        for (std::int64_t c = 1; c <= cols; ++c) check(sheet.cell(rows, c));
        for (std::int64_t r = 1; r <= rows; ++r) check(sheet.cell(r, cols));
    }
    // Outside the used range there is nothing.
    if (sheet.cell(rows + 1, 1).kind != CellKind::None ||
        sheet.cell(1, cols + 1).kind != CellKind::None)
        broken("a cell outside the used range");
    if (sheet.cell(0, 0).kind != CellKind::None || sheet.cell(-1, 5).kind != CellKind::None)
        broken("a cell at a position below 1");
}

// The rows of every sheet, as read_rows hands them out, against the opened workbook (null when it
// was refused with `refusal`).
void read_rows_of(const std::string& path, const quorvi::xlsx::Workbook* book,
                  const std::string& refusal) {
    std::size_t sheet = 0;
    std::int64_t last_row = 0;
    bool first = true;
    try {
        quorvi::xlsx::read_rows(
            path,
            [&](const std::string& name) {
                if (!first) ++sheet;
                first = false;
                last_row = 0;
                if (book && (sheet >= book->sheet_count() || book->sheet(sheet).name() != name))
                    broken("read_rows names the sheets otherwise");
                return true;
            },
            [&](const std::string&, const quorvi::xlsx::RowView& row) {
                if (row.number() <= last_row) broken("rows out of order");
                last_row = row.number();
                std::int64_t cols = 64;
                if (book) {
                    const auto& s = book->sheet(sheet);
                    if (row.number() > s.max_row()) broken("a row beyond the used range");
                    cols = std::min<std::int64_t>(s.max_col(), 512);
                    if (s.max_col() <= 512 && row.cell(s.max_col() + 1).kind != CellKind::None)
                        broken("a cell beyond the used range");
                }
                bool any = false;
                for (std::int64_t c = 1; c <= cols; ++c) {
                    const quorvi::xlsx::CellView v = row.cell(c);
                    any = any || v.kind != CellKind::None;
                    check(quorvi::xlsx::to_cell(v));
                }
                if (row.cell(0).kind != CellKind::None) broken("a cell at column 0");
                if (book && !any && book->sheet(sheet).max_col() <= 512)
                    broken("a row without values");
                return true;
            });
    } catch (const std::runtime_error& e) {
        if (book) broken("read_rows refused a workbook that opens");
        if (refusal != e.what()) broken("read_rows fails with another message");
        return;
    }
    if (!book) broken("read_rows read a workbook that does not open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quorvi::fuzz::write_workbook(data, size);
    std::unique_ptr<quorvi::xlsx::Workbook> book;
    try {
        book = quorvi::xlsx::Workbook::open(path);
    } catch (const std::runtime_error& e) {
        read_rows_of(path, nullptr, e.what());
        return 0;  // refused with a message: the expected end of a bad file
    }
    for (std::size_t i = 0; i < book->sheet_count(); ++i) read_sheet(book->sheet(i));
    if (book->sheet_names().size() != book->sheet_count()) broken("sheet names and sheets differ");
    read_rows_of(path, book.get(), {});
    return 0;
}
