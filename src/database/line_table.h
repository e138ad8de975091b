#pragma once
// Withholding lines held in memory, read by the engine as a table: one INSERT ... SELECT stores a
// whole batch. Internal to the storage layer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "database/operations.h"

namespace SQLite {
class Database;
}

namespace quorvi {

// Line i of a batch and the beneficiary it is filed under.
using LineAt = std::function<std::pair<const BatchEntry&, std::int64_t>(std::size_t)>;

// Inserts lines 0 .. n-1 into retenciones, in order, with one statement, so that their ids ascend
// in that order. The entries must outlive the call: their texts reach the engine without a copy.
// A refused line (a missing period or beneficiary) fails the statement and throws
// SQLite::Exception; the caller's transaction then discards the batch.
void insert_lines(SQLite::Database& db, std::size_t n, const LineAt& line);

}  // namespace quorvi
