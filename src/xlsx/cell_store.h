#pragma once
// The compact in-memory form of a workbook: each sheet's cells as 16-byte entries sorted by row
// and column, texts in one pool per sheet, shared strings once per workbook.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/row_stream.h"
#include "xlsx/xlsx.h"

namespace quorvi::xlsx::detail {

// Texts stored back to back in one string; an entry is its offset and length.
struct TextPool {
    std::string chars;
    std::vector<std::uint64_t> entries;  // offset << 32 | length

    std::uint32_t add(std::string_view s);
    std::string_view get(std::uint32_t i) const {
        const std::uint64_t e = entries[i];
        return std::string_view(chars).substr(e >> 32, e & 0xFFFFFFFFu);
    }
    std::size_t size() const { return entries.size(); }
    void clear() {
        chars.clear();
        entries.clear();
    }
};

enum class StoredKind : std::uint8_t {
    SharedText,  // value: index into the workbook's shared strings
    OwnText,     // value: index into the sheet's own texts (inline, formula and error texts)
    Integer,
    Float,
    Logical,
    DateSerial,  // value: the serial number
    DateIso,     // value: index into the sheet's own texts of the ISO text, already checked
    BigInteger,  // value: index into the sheet's own texts of a whole number's digits
};

struct StoredCell {
    std::uint32_t row;
    std::uint16_t col;
    StoredKind kind;
    std::uint8_t unused = 0;
    union {
        std::int64_t integer;
        double number;
        std::uint32_t index;
    };
};
static_assert(sizeof(StoredCell) == 16);

// The value of a stored cell; its texts point into the pools.
CellView view_of(const StoredCell& c, const TextPool& own, const TextPool& shared, bool date1904);

// Where the sheet parser puts a sheet's cells.
class CellSink {
public:
    virtual ~CellSink() = default;
    // The size of the sheet's XML as the zip declares it (0 when unknown), before any cell.
    virtual void expect(std::uint64_t xml_bytes) { (void)xml_bytes; }
    // A cell at that place, with or without a value.
    virtual void note_present(std::uint32_t row, std::uint32_t col) = 0;
    // A cell with a value, in the order of the sheet's XML; its texts are in texts().
    virtual void push(const StoredCell& c) = 0;
    virtual TextPool& texts() = 0;
    // After the sheet's last cell.
    virtual void finish() = 0;
};

class SheetStore final : public Sheet, public CellSink {
public:
    SheetStore(std::string name, const TextPool* shared, bool date1904)
        : name_(std::move(name)), shared_(shared), date1904_(date1904) {}

    const std::string& name() const override { return name_; }
    std::int64_t max_row() const override { return max_row_; }
    std::int64_t max_col() const override { return max_col_; }
    Cell cell(std::int64_t row, std::int64_t col) const override;

    // Filling, used by the sheet parser.
    void expect(std::uint64_t xml_bytes) override;
    void note_present(std::uint32_t row, std::uint32_t col) override {
        if (row > max_row_) max_row_ = row;
        if (col > max_col_) max_col_ = col;
    }
    void push(const StoredCell& c) override {
        if (!cells_.empty()) {
            const StoredCell& b = cells_.back();
            if (c.row < b.row || (c.row == b.row && c.col <= b.col)) sorted_ = false;
        }
        cells_.push_back(c);
    }
    TextPool& texts() override { return texts_; }
    const TextPool& texts() const { return texts_; }
    // Sorts the cells if needed (a later duplicate wins) and builds the row index.
    void finish() override;
    // The cells with a value, sorted by row and column once finished.
    const std::vector<StoredCell>& cells() const { return cells_; }

private:
    const StoredCell* find(std::uint32_t row, std::uint32_t col) const;

    std::string name_;
    const TextPool* shared_;
    bool date1904_;
    std::uint32_t max_row_ = 0, max_col_ = 0;
    bool sorted_ = true;
    std::vector<StoredCell> cells_;
    TextPool texts_;
    // row_begin_[r] is the first cell of row r + 1; only built when rows are dense enough.
    std::vector<std::uint32_t> row_begin_;
};

}  // namespace quorvi::xlsx::detail
