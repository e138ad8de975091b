#pragma once
// The mapped reader's internals shared by its files: a list's source read as rows, the mapped
// cells gathered from them, and their reading as amounts, rates and dates judged per column.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/mappings.h"
#include "import/mapped_values.h"
#include "import/preview_store.h"
#include "xlsx/row_stream.h"

namespace quorvi::mapped {

using xlsx::CellKind;
using xlsx::CellView;
using TextId = PreviewStore::TextId;

// --- Sources -------------------------------------------------------------------------------------

using SourceRow = std::function<bool(const xlsx::RowView& row)>;

// Hands each row of the list's source with a value to `on_row`, in order; false when it stopped
// the reading. `where` gets the name skipped rows are reported under: the sheet's or the file's.
bool read_source(const std::string& path, const MapeoImportacion& m, std::string& where,
                 const SourceRow& on_row);

// --- Gathering the rows --------------------------------------------------------------------------

// A mapped cell kept between the two steps: a text (texts of identifier-like fields included) in
// the load's own arena, a number, or a date packed as YYYYMMDD (negative for a time alone).
struct RawCell {
    CellKind kind = CellKind::None;
    TextId text = PreviewStore::EMPTY_TEXT;
    double number = 0;
};

inline bool blank(const RawCell& c) { return c.kind == CellKind::None; }

// A column's cells in chunks: a list of unknown length grows without copying what it holds.
class CellColumn {
public:
    void push_back(const RawCell& c) {
        if (size_ % CHUNK == 0) chunks_.push_back(std::make_unique_for_overwrite<RawCell[]>(CHUNK));
        chunks_.back()[size_ % CHUNK] = c;
        ++size_;
    }
    const RawCell& operator[](std::size_t i) const { return chunks_[i / CHUNK][i % CHUNK]; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t CHUNK = 8192;
    std::vector<std::unique_ptr<RawCell[]>> chunks_;
    std::size_t size_ = 0;
};

inline bool text_field(CampoMapeo c) {
    return c == CampoMapeo::Rif || c == CampoMapeo::Nombre || c == CampoMapeo::Factura ||
           c == CampoMapeo::Control || c == CampoMapeo::Concepto;
}

struct Gathered {
    std::vector<CampoMapeo> fields;  // the mapped ones
    std::vector<std::int64_t> filas;
    CellColumn cells[CAMPOS_MAPEO];
    RawCell header[CAMPOS_MAPEO];
    std::string header_text[CAMPOS_MAPEO];
    PreviewStore texts;  // the arena of the cells' texts
    // A workbook's shared string by its index, once interned: repeated names and RIFs are
    // found without hashing their text again.
    std::vector<TextId> by_shared;

    TextId intern(const CellView& c) {
        if (c.shared < 0) return texts.intern(c.text);
        const auto i = static_cast<std::size_t>(c.shared);
        if (i >= by_shared.size()) by_shared.resize(std::max(i + 1, by_shared.size() * 2), NO_ID);
        if (by_shared[i] == NO_ID) by_shared[i] = texts.intern(c.text);
        return by_shared[i];
    }
    static constexpr TextId NO_ID = 0xFFFFFFFF;
};

RawCell raw_cell(const CellView& c, CampoMapeo campo, Gathered& g);

// --- Reading the values --------------------------------------------------------------------------

// The rows' amounts and rates with their readings, judged per column.
struct NumberColumn {
    std::vector<AmountReadings> readings;  // by text id of the arena; filled on demand
    std::vector<bool> read;
    AmountColumn column;
    DecimalMark mark = DecimalMark::Comma;

    const AmountReadings& of(const PreviewStore& texts, TextId t, bool percent) {
        if (t >= read.size()) {
            read.resize(t + 1, false);
            readings.resize(t + 1);
        }
        if (!read[t]) {
            readings[t] = leer_importe(texts.text(t), percent);
            read[t] = true;
        }
        return readings[t];
    }
};

struct DateColumnState {
    std::vector<DateReadings> readings;
    std::vector<bool> read;
    DateColumn column;
    DateOrder order = DateOrder::DayFirst;
    bool settled = true;

    const DateReadings& of(const PreviewStore& texts, TextId t) {
        if (t >= read.size()) {
            read.resize(t + 1, false);
            readings.resize(t + 1);
        }
        if (!read[t]) {
            readings[t] = leer_fecha_texto(texts.text(t));
            read[t] = true;
        }
        return readings[t];
    }
};

// The number of a cell read as an amount or a rate, or why it cannot be.
struct Number {
    std::optional<double> value;
    std::string why;  // when there is no value
};

Number read_number(const RawCell& c, NumberColumn& col, const PreviewStore& texts, bool percent,
                   const char* what);

// The name a decimal mark is saved under: "coma" or "punto".
std::string mark_name(DecimalMark m);

}  // namespace quorvi::mapped
