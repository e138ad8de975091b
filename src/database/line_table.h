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
// A line whose period or beneficiary does not exist fails the whole batch before any row is written
// (SQLite::Exception "FOREIGN KEY constraint failed", as the engine's check would give); the
// caller's transaction then discards what else it wrote. The check does not need the connection's
// foreign-key checks, which write_tx_parents_checked turns off.
void insert_lines(SQLite::Database& db, std::size_t n, const LineAt& line);

}  // namespace quorvi
