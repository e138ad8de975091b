#pragma once
// Result rows as records, and the listing order of withholding lines. Internal to the storage
// layer.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/record.h"
#include "database/row_buffer.h"

namespace SQLite {
class Column;
class Database;
class Statement;
}  // namespace SQLite

namespace quorvi {

// A statement prepared on the engine's own interface, for queries that read many values: a value
// read through SQLite::Column costs a shared ownership of the statement, taken and dropped for
// every value. Errors throw SQLite::Exception.
class RawStatement {
public:
    RawStatement(SQLite::Database& db, const char* sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    void bind(int index, std::int64_t value);
    // The next row; false when there is none.
    bool step();
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The beneficiaries of withholding lines read one by one from a statement, each beneficiary read
// once: its rif, nombre and tipo_persona encoded as a row's tail (see row_buffer.h), and its place
// in the order first met.
class BeneficiaryReader {
public:
    struct Found {
        std::uint32_t index;
        std::string tail;
    };
    // `column` is the position of beneficiario_id in the rows of `lines`.
    BeneficiaryReader(SQLite::Database& db, sqlite3_stmt* lines, int column);
    // The beneficiary of the current row of `lines`; none when it has no such beneficiary, as an
    // inner join would leave the line out.
    const Found* of_row();
    std::size_t count() const { return count_; }

private:
    RawStatement read_;
    sqlite3_stmt* lines_;
    int column_;
    std::size_t count_ = 0;
    std::unordered_map<std::int64_t, std::optional<Found>> found_;
    RowBuffer encoder_;
};

// The engine's default ordering of two values: null, then numbers by value, then texts byte by
// byte.
int compare_values(const Value& a, const Value& b);

// Every row of a statement, in the order of sort_by_date_then_id.
std::vector<Record> read_all_by_date_then_id(RawStatement& st);
// The same for withholding lines, each joined with its beneficiary as
// "JOIN beneficiarios b ON b.id = beneficiario_id" would add b.rif, b.nombre and b.tipo_persona.
std::vector<Record> read_lines_with_beneficiary(RawStatement& st, SQLite::Database& db);

// The value of a column of the current row in its actual storage class.
Value column_value(sqlite3_stmt* st, int i);

// The value of a result column in its actual storage class.
Value column_value(const SQLite::Column& c);
// Every row of a statement; all records share one list of column names.
std::vector<Record> read_all(SQLite::Statement& st);
// The first row of a statement, or an empty record.
Record read_one(SQLite::Statement& st);
// Rows ordered as the engine would order them by fecha_operacion, then id: null first, then
// numbers by value, then texts byte by byte. Every row must have both columns.
std::vector<Record> sort_by_date_then_id(std::vector<Record> rows);

}  // namespace quorvi
