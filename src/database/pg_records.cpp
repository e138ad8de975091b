/*
 * Turns a server result into records: pg_record takes the first of the rows that pg_records
 * builds, and pg_records fills each cell through pg_value, which picks the value kind from the
 * column's type id. Apart from that, pg_lock_key hashes its words into the number that names a
 * lock.
 */
#include "database/pg_records.h"

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace quorvi {

namespace {

// The server's type ids (catalog/pg_type_d.h).
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;

}  // namespace

Value pg_value(const PgResult& r, int row, int col) {
    // Null is tested first because libpq hands a null over as an empty string, which a text column
    // could not tell from a real one.
    if (r.is_null(row, col)) return Value();
    switch (PQftype(r.get(), col)) {
        case kInt8Oid:
        case kInt4Oid:
        case kInt2Oid:
            return r.int64(row, col);
        case kBoolOid:
            return std::int64_t{r.boolean(row, col) ? 1 : 0};
        case kFloat8Oid:
        case kFloat4Oid:
            return r.float64(row, col);
        default:
            return r.text(row, col);
    }
}

std::vector<Record> pg_records(const PgResult& r) {
    auto keys = std::make_shared<Record::Keys>();
    for (int c = 0; c < r.columns(); ++c) keys->emplace_back(PQfname(r.get(), c));
    std::vector<Record> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int row = 0; row < r.rows(); ++row) {
        Record rec(keys);
        for (int c = 0; c < r.columns(); ++c)
            rec.set_at(static_cast<std::size_t>(c), pg_value(r, row, c));
        out.push_back(std::move(rec));
    }
    return out;
}

Record pg_record(const PgResult& r) {
    if (r.rows() == 0) return Record();
    std::vector<Record> rows = pg_records(r);
    return std::move(rows.front());
}

std::int64_t pg_lock_key(std::string_view what, std::string_view schema, std::int64_t id) {
    // FNV-1a over the words, each ended by a zero byte so that no two lists run together.
    std::uint64_t h = 14695981039346656037ULL;
    auto add = [&](std::string_view s) {
        for (const char c : s) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ULL;
        }
        // XOR with zero changes nothing, so the multiplication alone adds the ending byte; it
        // keeps "ab", "c" apart from "a", "bc".
        h *= 1099511628211ULL;
    };
    add(what);
    add(schema);
    add(std::to_string(id));
    // All 64 bits are kept; a hash with its top bit set becomes a negative key.
    return static_cast<std::int64_t>(h);
}

}  // namespace quorvi
