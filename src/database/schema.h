#pragma once
// The database's tables, indexes and seed.

namespace quorvi {

// Creates whatever of the schema is missing, seeds the configuration row when the table is empty
// and the concept catalogue's missing codes. Changes nothing else on a complete file. Then removes
// what a backup cut short left in the folder.
void init_db();

}  // namespace quorvi
