#include "database/rows.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Sort key of a listed line: the first bytes of its date text kept inline, so that most comparisons
// touch no record.
struct DateKey {
    char prefix[16];
    std::uint32_t length;  // of the date text, or UINT32_MAX when it is not a text
    std::uint32_t row;
    std::int64_t id;
};

}  // namespace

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

BeneficiaryReader::BeneficiaryReader(SQLite::Database& db, sqlite3_stmt* lines, int column)
    : read_(db, "SELECT rif, nombre, tipo_persona FROM beneficiarios WHERE id = ?"),
      lines_(lines),
      column_(column) {}

const BeneficiaryReader::Found* BeneficiaryReader::of_row() {
    // Only an integer equals a beneficiary's id.
    if (sqlite3_column_type(lines_, column_) != SQLITE_INTEGER) return nullptr;
    const std::int64_t bid = sqlite3_column_int64(lines_, column_);
    auto it = found_.find(bid);
    if (it == found_.end()) {
        std::optional<Found> b;
        read_.bind(1, bid);
        if (read_.step())
            b = Found{static_cast<std::uint32_t>(count_++), encoder_.encode(read_.get(), 3)};
        sqlite3_reset(read_.get());
        it = found_.emplace(bid, std::move(b)).first;
    }
    return it->second ? &*it->second : nullptr;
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

namespace {

int column_named(sqlite3_stmt* st, int columns, std::string_view name) {
    for (int i = 0; i < columns; ++i)
        if (name == sqlite3_column_name(st, i)) return i;
    throw std::out_of_range("El resultado no tiene la columna " + std::string(name));
}

// The rows of st in the order of sort_by_date_then_id. With db, each row is joined with its
// beneficiary (rif, nombre and tipo_persona added, a row without one left out, as an inner join
// on beneficiario_id does), each beneficiary read once rather than once per line.
// The rows are read into a compact buffer, ordered by their keys, and only then made into records,
// in their final order: the records of the list then lie in memory in list order, which whoever
// walks the list, and finally frees it, reads as a stream instead of at random.
std::vector<Record> read_lines(RawStatement& st, SQLite::Database* db) {
    sqlite3_stmt* s = st.get();
    const int columns = sqlite3_column_count(s);
    const int fecha = column_named(s, columns, "fecha_operacion");
    const int id = column_named(s, columns, "id");

    RowBuffer buffer;
    if (!db) {
        while (st.step()) buffer.add_row(s, columns);
    } else {
        BeneficiaryReader beneficiaries(*db, s, column_named(s, columns, "beneficiario_id"));
        while (st.step())
            if (const auto* b = beneficiaries.of_row())
                buffer.add_row(buffer.encode(s, columns), b->tail);
    }
    const std::vector<std::uint32_t> order = date_then_id_order(buffer, fecha, id);

    auto names = std::make_shared<Record::Keys>();
    names->reserve(static_cast<std::size_t>(columns) + 3);
    for (int i = 0; i < columns; ++i) names->emplace_back(sqlite3_column_name(s, i));
    if (db)
        for (const char* name : {"rif", "nombre", "tipo_persona"}) names->emplace_back(name);
    const std::shared_ptr<const Record::Keys> shared = std::move(names);
    std::vector<Record> rows;
    rows.reserve(buffer.rows());
    const std::size_t n = buffer.rows();
    for (std::size_t r = 0; r < n; ++r) {
        // The rows are read in key order, at random in the buffer: ask for them ahead.
        if (r + 8 < n) __builtin_prefetch(buffer.row(order[r + 8]));
        buffer.fill(order[r], rows.emplace_back(shared));
    }
    return rows;
}

}  // namespace

std::vector<Record> read_all_by_date_then_id(RawStatement& st) { return read_lines(st, nullptr); }

std::vector<Record> read_lines_with_beneficiary(RawStatement& st, SQLite::Database& db) {
    return read_lines(st, &db);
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
