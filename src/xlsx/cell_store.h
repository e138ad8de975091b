#pragma once
// The compact in-memory form of a workbook: each sheet's cells as 16-byte entries sorted by row
// and column, texts in one pool per sheet, shared strings once per workbook.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/archive.h"
#include "xlsx/row_stream.h"
#include "xlsx/xlsx.h"

namespace quorvi::xlsx::detail {

// Texts stored back to back in one string; an entry is its offset and length, 32 bits each, and
// cells name texts and rows name cells by 32-bit indexes. A pool holds texts read from one part
// (a sheet's own, or the shared strings), and every text, cell and row takes bytes of that part's
// XML, which the archive bounds: so all of them fit as long as that bound does.
static_assert(kMaxPartBytes <= 0xFFFFFFFFu,
              "text offsets and lengths, text and cell indexes are 32 bits");
struct TextPool {
    std::string chars;
    std::vector<std::uint64_t> entries;  // offset << 32 | length

    std::uint32_t add(std::string_view s);
    std::string_view get(std::uint32_t i) const {
        const std::uint64_t e = entries[i];
        return std::string_view(chars).substr(e >> 32, e & 0xFFFFFFFFu);
    }
    std::size_t size() const { return entries.size(); }
    // Removes text i when it is the last one added.
    void drop_last(std::uint32_t i) {
        if (i + 1 != entries.size()) return;
        chars.resize(entries.back() >> 32);
        entries.pop_back();
    }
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

// Whether a stored cell's value is a text of the sheet's own pool.
inline bool owns_text(StoredKind k) {
    return k == StoredKind::OwnText || k == StoredKind::DateIso || k == StoredKind::BigInteger;
}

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
        if (!sorted_ && cells_.size() >= compact_at_) compact();
    }
    TextPool& texts() override { return texts_; }
    const TextPool& texts() const { return texts_; }
    // Sorts the cells if needed (a later duplicate wins) and builds the row index.
    void finish() override;
    // The cells with a value, sorted by row and column once finished.
    const std::vector<StoredCell>& cells() const { return cells_; }

private:
    const StoredCell* find(std::uint32_t row, std::uint32_t col) const;
    // Sorts the cells, drops those written over and the texts only they held. Out of order, a
    // sheet that writes the same places again and again would otherwise keep every cell and text
    // it wrote until its end, growing with its XML rather than with what it holds.
    void compact();

    std::string name_;
    const TextPool* shared_;
    bool date1904_;
    std::uint32_t max_row_ = 0, max_col_ = 0;
    bool sorted_ = true;
    // Cells out of order are compacted once there are this many, then at twice what is left.
    static constexpr std::size_t kCompactFrom = std::size_t{1} << 14;
    std::size_t compact_at_ = kCompactFrom;
    std::vector<StoredCell> cells_;
    TextPool texts_;
    // row_begin_[r] is the first cell of row r + 1; only built when rows are dense enough.
    std::vector<std::uint32_t> row_begin_;
};

}  // namespace quorvi::xlsx::detail
