#pragma once
// The rows of a server's result as the program's records, with the value kinds the SQLite file
// gives for the same columns. Internal to the storage layer.

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/pg_connection.h"
#include "database/record.h"

namespace quorvi {

// One value: null as null; whole numbers (bigint, integer, smallint) and logical values (1 or 0)
// as std::int64_t; double precision and real as double; any other type as its text.
Value pg_value(const PgResult& r, int row, int col);
// Every row; the records share one list of column names.
std::vector<Record> pg_records(const PgResult& r);
// The first row, or an empty record when there is none.
Record pg_record(const PgResult& r);

// A key for lock_for_transaction: the same for the same words, and for different words the same
// only by a rare accident, which costs a needless wait and nothing else.
std::int64_t pg_lock_key(std::string_view what, std::string_view schema, std::int64_t id = 0);

}  // namespace quorvi
