/*
 * Packs rows into tagged bytes inside large blocks and reads them back as values or records. A row
 * is first encoded into a scratch string, which the next encode overwrites, and then copied into a
 * block, with its start kept in starts_. Rows carry no index, so reaching a value means walking
 * past those before it. Blocks never move once allocated, so row pointers and text views hold
 * while the buffer lives; sorting relies on this to compare dates in place, and reordering to move
 * pointers only.
 */
#include "database/row_buffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "database/rows.h"

namespace quorvi {

Value ValueView::value() const {
    // The compact tags never get here, since view_at widens them. The text is copied, so the
    // result may outlive the buffer.
    switch (tag) {
        case kInt:
            return i;
        case kReal:
            return d;
        case kText:
            return std::string(text);
        default:
            return std::monostate{};
    }
}

const std::string& RowBuffer::encode(sqlite3_stmt* st, int columns) {
    row_.clear();
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                put_int(sqlite3_column_int64(st, i));
                break;
            case SQLITE_FLOAT:
                put(kReal, sqlite3_column_double(st, i));
                break;
            case SQLITE_TEXT:
            // A blob gets the same tag as a text and reads back as one.
            case SQLITE_BLOB: {
                // The pointer first, then its length, as the engine requires.
                const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
                put_text(p, static_cast<std::uint32_t>(sqlite3_column_bytes(st, i)));
                break;
            }
            default:
                row_.push_back(kNull);
                break;
        }
    }
    return row_;
}

const std::string& RowBuffer::encode(std::span<const Value> values) {
    row_.clear();
    for (const Value& v : values) {
        if (const auto* i = std::get_if<std::int64_t>(&v))
            put_int(*i);
        else if (const auto* d = std::get_if<double>(&v))
            put(kReal, *d);
        else if (const auto* t = std::get_if<std::string>(&v))
            put_text(t->data(), static_cast<std::uint32_t>(t->size()));
        else
            row_.push_back(kNull);
    }
    return row_;
}

void RowBuffer::put_int(std::int64_t v) {
    // The cast decides the size written, as put appends the bytes of its argument: 2147483647
    // takes 5 bytes with its tag, 2147483648 takes 9.
    if (v >= INT32_MIN && v <= INT32_MAX)
        put(kInt32, static_cast<std::int32_t>(v));
    else
        put(kInt, v);
}

void RowBuffer::put_text(const char* p, std::uint32_t n) {
    // A text of 255 bytes takes 257 in all; one of 256 needs the long form and takes 261.
    if (n <= UINT8_MAX) {
        row_.push_back(kShortText);
        row_.push_back(static_cast<char>(n));
    } else {
        put(kText, n);
    }
    // The engine gives a null pointer for an empty blob, so nothing is appended for length 0.
    if (n) row_.append(p, n);
}

// Must write the same layout as put_int, because next and view_at read a tail just as they read
// the rest of the row.
std::string RowBuffer::encode_int(std::int64_t v) {
    std::string out;
    if (v >= INT32_MIN && v <= INT32_MAX) {
        const auto small = static_cast<std::int32_t>(v);
        out.push_back(kInt32);
        out.append(reinterpret_cast<const char*>(&small), sizeof small);
    } else {
        out.push_back(kInt);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return out;
}

// The row does not store how many values it has, so the record must not have more columns than
// were encoded, tail included.
void RowBuffer::fill(std::size_t r, Record& rec) const {
    const char* p = row(r);
    for (std::size_t i = 0; i < rec.size(); ++i) {
        const ValueView v = view_at(p);
        p = next(p);
        switch (v.tag) {
            case kInt:
                rec.set_at(i, v.i);
                break;
            case kReal:
                rec.set_at(i, v.d);
                break;
            case kText:
                rec.value_at(i).emplace<std::string>(v.text);
                break;
            // A null writes nothing, so the record must come in with its values still null.
            default:
                break;
        }
    }
}

const char* RowBuffer::next(const char* p) {
    switch (*p++) {
        case kInt:
        case kReal:
            return p + 8;
        case kInt32:
            return p + 4;
        case kText:
            return p + 4 + get<std::uint32_t>(p);
        case kShortText:
            // Without the unsigned cast, a length above 127 could read as negative where char is
            // signed, and the walk would go backwards.
            return p + 1 + static_cast<std::uint8_t>(*p);
        default:
            return p;
    }
}

const char* RowBuffer::value(std::size_t r, int i) const {
    const char* p = row(r);
    for (int k = 0; k < i; ++k) p = next(p);
    return p;
}

// Both integer forms come out as kInt and both text forms as kText, so callers test one tag for
// each kind. Numbers are copied out bytewise by get because they lie unaligned.
ValueView RowBuffer::view_at(const char* p) {
    ValueView v;
    switch (*p++) {
        case kInt:
            v.tag = kInt;
            v.i = get<std::int64_t>(p);
            break;
        case kInt32:
            v.tag = kInt;
            v.i = get<std::int32_t>(p);
            break;
        case kReal:
            v.tag = kReal;
            v.d = get<double>(p);
            break;
        case kText: {
            v.tag = kText;
            // Reading the length also moves p past it, so p then points at the text itself.
            const auto n = get<std::uint32_t>(p);
            v.text = std::string_view(p, n);
            break;
        }
        case kShortText: {
            v.tag = kText;
            const auto n = static_cast<std::uint8_t>(*p++);
            v.text = std::string_view(p, n);
            break;
        }
        default:
            break;
    }
    return v;
}

void RowBuffer::reorder(const std::vector<std::uint32_t>& order) {
    // A second list is needed because writing in place would overwrite pointers still to be read.
    // With order {2, 0, 1} the old row 2 comes first.
    std::vector<const char*> moved(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) moved[r] = starts_[order[r]];
    starts_ = std::move(moved);
}

const char* RowBuffer::store(std::string_view head, std::string_view tail) {
    const std::size_t size = head.size() + tail.size();
    // A row is never split, since readers walk it with a single pointer; the rest of the old block
    // stays unused. With 1,048,000 bytes used, a row of 1,000 passes the 1,048,576 limit and opens
    // a new block. A row larger than a block gets one of its own size.
    if (blocks_.empty() || used_ + size > kBlock) {
        blocks_.push_back(std::make_unique<char[]>(std::max(kBlock, size)));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, head.data(), head.size());
    // An empty tail may have a null pointer, which memcpy does not accept even for zero bytes.
    if (!tail.empty()) std::memcpy(at + head.size(), tail.data(), tail.size());
    used_ += size;
    return at;
}

std::vector<std::uint32_t> date_then_id_order(const RowBuffer& rows, int fecha, int id) {
    // Sort key of a row: the first bytes of its date text kept inline, so that most comparisons
    // touch no row.
    struct Key {
        char prefix[16];
        const char* text;  // the whole date text, inside the buffer
        std::uint32_t length;
        std::uint32_t row;
        std::int64_t id;
    };
    std::vector<Key> keys(rows.rows());
    bool plain = true;  // every date a text and every id an integer
    // Stops at the first row that breaks the rule; the keys are then incomplete and the general
    // order below does not use them.
    for (std::size_t r = 0; r < keys.size() && plain; ++r) {
        Key& k = keys[r];
        k.row = static_cast<std::uint32_t>(r);
        const ValueView f = rows.view(r, fecha);
        const ValueView i = rows.view(r, id);
        if (f.tag != kText || i.tag != kInt) {
            plain = false;
            break;
        }
        k.length = static_cast<std::uint32_t>(f.text.size());
        k.text = f.text.data();
        k.id = i.i;
        std::memset(k.prefix, 0, sizeof k.prefix);
        std::memcpy(k.prefix, k.text, std::min<std::size_t>(k.length, sizeof k.prefix));
    }
    std::vector<std::uint32_t> order(rows.rows());
    if (!plain) {
        // A date that is not a text or an id that is not an integer (a file edited by hand): the
        // general order of values.
        keys = {};
        std::iota(order.begin(), order.end(), 0U);
        // Equal rows keep the order in which they were stored.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int c = compare_values(rows.view(a, fecha).value(), rows.view(b, fecha).value());
            return c != 0 ? c < 0
                          : compare_values(rows.view(a, id).value(), rows.view(b, id).value()) < 0;
        });
        return order;
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // Texts zero-padded to the prefix compare as the texts do while both fit in it.
        int c = std::memcmp(a.prefix, b.prefix, sizeof a.prefix);
        // A date such as "2024-01-05" has 10 bytes and is settled by the prefix. Only when the
        // first 16 bytes agree and a text is longer are the whole texts read, up to the shorter
        // length.
        if (c == 0 && (a.length > sizeof a.prefix || b.length > sizeof b.prefix))
            c = std::memcmp(a.text, b.text, std::min(a.length, b.length));
        if (c != 0) return c < 0;
        // Equal so far means that one text begins the other, and the shorter goes first; the id
        // decides only between identical dates.
        if (a.length != b.length) return a.length < b.length;
        return a.id < b.id;
    });
    for (std::size_t r = 0; r < keys.size(); ++r) order[r] = keys[r].row;
    return order;
}

}  // namespace quorvi
