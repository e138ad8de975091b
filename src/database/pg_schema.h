#pragma once
// One agent's tables on the office's server, in a schema of their own. Internal to the storage
// layer.

#include <string_view>

#include "database/pg_connection.h"

namespace quorvi {

// Creates the schema when missing and, inside it, whatever of the tables, columns and indexes is
// missing, then seeds what init_db seeds in the SQLite file (seed.h): the configuration row when
// the table is empty, the missing concept codes and their facts, and the corrections of first-seed
// rows. Changes nothing else where all is there. One transaction, serialised with any other copy
// of the program initialising the same schema. The connection's search path is the schema after.
void pg_init_db(PgConnection& conn, std::string_view schema);

}  // namespace quorvi
