#pragma once
// Rows of a result kept compactly: a tag byte per value, then the value: 4 bytes for a whole number
// that fits them, else 8 bytes for a number; a text's length (1 byte for a short text, else 4) and
// its bytes. Internal to the storage layer.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/record.h"

struct sqlite3_stmt;

namespace quorvi {

enum Tag : char { kNull, kInt, kReal, kText, kInt32, kShortText };

// A value read in place: its text points into the buffer. Its tag is kNull, kInt, kReal or kText.
struct ValueView {
    Tag tag = kNull;
    std::int64_t i = 0;
    double d = 0;
    std::string_view text;

    Value value() const;
};

class RowBuffer {
public:
    // Encodes the values of the current row, without storing it.
    const std::string& encode(sqlite3_stmt* st, int columns);
    // The same for values read elsewhere (a server's rows).
    const std::string& encode(std::span<const Value> values);
    // Encodes one whole number, as a value of a row's tail.
    static std::string encode_int(std::int64_t v);

    void add_row(sqlite3_stmt* st, int columns) { add_row(encode(st, columns), {}); }
    // Stores a row made of an encoded row and an encoded tail of further values.
    void add_row(const std::string& head, std::string_view tail) {
        starts_.push_back(store(head, tail));
    }

    std::size_t rows() const { return starts_.size(); }
    const char* row(std::size_t r) const { return starts_[r]; }

    // Fills the values of a record from row r.
    void fill(std::size_t r, Record& rec) const;
    // Where value i of row r starts (its tag).
    const char* value(std::size_t r, int i) const;
    // Value i of row r.
    ValueView view(std::size_t r, int i) const { return view_at(value(r, i)); }
    static ValueView view_at(const char* p);
    // Where the value after the one at p starts.
    static const char* next(const char* p);

    // Puts the rows in a new order: row r becomes row `order[r]` of before.
    void reorder(const std::vector<std::uint32_t>& order);
    // The memory the rows take.
    std::size_t bytes() const {
        return blocks_.size() * kBlock + starts_.capacity() * sizeof(char*);
    }

    template <class T>
    static T get(const char*& p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }

private:
    // Blocks of a fixed size, below the allocator's threshold for mapping fresh pages: a buffer
    // grown by doubling would copy itself and fault in new pages at every call.
    static constexpr std::size_t kBlock = 1 << 20;

    template <class T>
    void put(char tag, T v) {
        row_.push_back(tag);
        row_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void put_int(std::int64_t v);
    void put_text(const char* p, std::uint32_t n);
    const char* store(std::string_view head, std::string_view tail);

    std::string row_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::vector<const char*> starts_;
};

// The order in which withholding lines are listed: by the date text byte by byte, then by id, as
// the engine orders "fecha_operacion, id" (null first, then numbers by value, then texts). Gives
// the rows of `rows` in that order; `fecha` and `id` are the values' positions in a row.
std::vector<std::uint32_t> date_then_id_order(const RowBuffer& rows, int fecha, int id);

}  // namespace quorvi
