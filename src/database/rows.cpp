#include "database/rows.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvi {

namespace {

std::shared_ptr<const Record::Keys> column_keys(const SQLite::Statement& st) {
    auto keys = std::make_shared<Record::Keys>();
    const int n = st.getColumnCount();
    keys->reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) keys->emplace_back(st.getColumnName(i));
    return keys;
}

Record current_row(const SQLite::Statement& st, const std::shared_ptr<const Record::Keys>& keys) {
    Record r(keys);
    for (std::size_t i = 0; i < keys->size(); ++i)
        r.set_at(i, column_value(st.getColumn(static_cast<int>(i))));
    return r;
}

std::size_t column_index(const Record& r, std::string_view key) {
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r.key_at(i) == key) return i;
    throw std::out_of_range("El resultado no tiene la columna " + std::string(key));
}

// The engine's default ordering of two values: null, then numbers by value, then texts byte by
// byte.
int compare_values(const Value& a, const Value& b) {
    auto rank = [](const Value& v) {
        return std::holds_alternative<std::monostate>(v) ? 0
               : std::holds_alternative<std::string>(v)  ? 2
                                                         : 1;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 2) return std::get<std::string>(a).compare(std::get<std::string>(b));
    if (ra == 0) return 0;
    const auto* ia = std::get_if<std::int64_t>(&a);
    const auto* ib = std::get_if<std::int64_t>(&b);
    if (ia && ib) return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    const double da = ia ? static_cast<double>(*ia) : std::get<double>(a);
    const double db = ib ? static_cast<double>(*ib) : std::get<double>(b);
    return da < db ? -1 : da > db ? 1 : 0;
}

// Sort key of a listed line: the first bytes of its date text kept inline, so that most comparisons
// touch no record.
struct DateKey {
    char prefix[16];
    std::uint32_t length;  // of the date text, or UINT32_MAX when it is not a text
    std::uint32_t row;
    std::int64_t id;
};

}  // namespace

std::vector<Record> sort_by_date_then_id(std::vector<Record> rows) {
    if (rows.size() < 2) return rows;
    const std::size_t fecha = column_index(rows.front(), "fecha_operacion");
    const std::size_t id = column_index(rows.front(), "id");
    constexpr auto kNotText = std::numeric_limits<std::uint32_t>::max();

    bool plain = true;  // every date a text and every id an integer
    std::vector<DateKey> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DateKey& k = keys[i];
        k.row = static_cast<std::uint32_t>(i);
        const auto* text = std::get_if<std::string>(&rows[i].value_at(fecha));
        const auto* num = std::get_if<std::int64_t>(&rows[i].value_at(id));
        plain = plain && text && num;
        k.id = num ? *num : 0;
        k.length =
            text ? static_cast<std::uint32_t>(std::min<std::size_t>(text->size(), kNotText - 1))
                 : kNotText;
        std::memset(k.prefix, 0, sizeof k.prefix);
        if (text) std::memcpy(k.prefix, text->data(), std::min(text->size(), sizeof k.prefix));
    }

    auto full = [&](const DateKey& a, const DateKey& b) {
        const Record& ra = rows[a.row];
        const Record& rb = rows[b.row];
        const int c = compare_values(ra.value_at(fecha), rb.value_at(fecha));
        return c != 0 ? c < 0 : compare_values(ra.value_at(id), rb.value_at(id)) < 0;
    };
    auto fast = [&](const DateKey& a, const DateKey& b) {
        if (a.length > sizeof a.prefix || b.length > sizeof b.prefix) return full(a, b);
        // Both texts are inline and zero-padded: bytes first, then the shorter text first.
        const int c = std::memcmp(a.prefix, b.prefix, sizeof a.prefix);
        if (c != 0) return c < 0;
        if (a.length != b.length) return a.length < b.length;
        return a.id < b.id;
    };
    if (plain)
        std::sort(keys.begin(), keys.end(), fast);
    else
        std::sort(keys.begin(), keys.end(), full);

    // Move the records into key order in place, one cycle of the permutation at a time.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].row == i) continue;
        Record held = std::move(rows[i]);
        std::size_t j = i;
        while (keys[j].row != i) {
            const std::size_t from = keys[j].row;
            rows[j] = std::move(rows[from]);
            keys[j].row = static_cast<std::uint32_t>(j);
            j = from;
        }
        rows[j] = std::move(held);
        keys[j].row = static_cast<std::uint32_t>(j);
    }
    return rows;
}

RawStatement::RawStatement(SQLite::Database& db, const char* sql) {
    const int rc = sqlite3_prepare_v2(db.getHandle(), sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
}

RawStatement::~RawStatement() { sqlite3_finalize(stmt_); }

void RawStatement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) throw SQLite::Exception(sqlite3_db_handle(stmt_), rc);
}

bool RawStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(sqlite3_db_handle(stmt_), rc);
}

Value column_value(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            return std::int64_t{sqlite3_column_int64(st, i)};
        case SQLITE_FLOAT:
            return sqlite3_column_double(st, i);
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The pointer first, then its length, as the engine requires.
            const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
            return p ? std::string(p, n) : std::string();
        }
        default:
            return std::monostate{};
    }
}

std::vector<Record> read_all(RawStatement& st) {
    sqlite3_stmt* s = st.get();
    const int n = sqlite3_column_count(s);
    auto keys = std::make_shared<Record::Keys>();
    keys->reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) keys->emplace_back(sqlite3_column_name(s, i));
    const std::shared_ptr<const Record::Keys> shared = std::move(keys);
    std::vector<Record> rows;
    while (st.step()) {
        Record& r = rows.emplace_back(shared);
        for (int i = 0; i < n; ++i) r.set_at(static_cast<std::size_t>(i), column_value(s, i));
    }
    return rows;
}

Value column_value(const SQLite::Column& c) {
    switch (c.getType()) {
        case SQLITE_INTEGER:
            return std::int64_t{c.getInt64()};
        case SQLITE_FLOAT:
            return c.getDouble();
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The pointer first, then its length, as the engine requires.
            const char* p = static_cast<const char*>(c.getBlob());
            const auto n = static_cast<std::size_t>(c.getBytes());
            return p ? std::string(p, n) : std::string();
        }
        default:
            return std::monostate{};
    }
}

std::vector<Record> read_all(SQLite::Statement& st) {
    auto keys = column_keys(st);
    std::vector<Record> rows;
    while (st.executeStep()) rows.push_back(current_row(st, keys));
    return rows;
}

Record read_one(SQLite::Statement& st) {
    if (!st.executeStep()) return Record{};
    return current_row(st, column_keys(st));
}

}  // namespace quorvi
