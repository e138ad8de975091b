#pragma once
// Result rows as records, and the listing order of withholding lines. Internal to the storage
// layer.

#include <vector>

#include "database/record.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

namespace quorvi {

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
