#pragma once
// The database's tables, indexes and seed.

#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

// The agent of the seed configuration row: an example, not a real withholding agent.
inline constexpr const char* SEED_RIF_AGENTE = "J000000000";
inline constexpr const char* SEED_NOMBRE_AGENTE = "FUNDACION ZARVELIA";

// What is at the database path before the program uses it.
enum class DbFile {
    Missing,       // no file
    Empty,         // zero bytes, or a database without tables
    Foreign,       // another program's database: tables, none of ours
    WithoutLines,  // some of our tables, but not that of the withholding lines
    Usable,
};
struct DbFileState {
    DbFile kind = DbFile::Missing;
    std::vector<std::string> tablas;  // the file's tables, by name
};
// Looks at the database file without changing it. The engine's error reaches the caller for a file
// that is not a database, is damaged or cannot be read.
DbFileState inspect_db_file();

// On the back end in use (storage.h). The file's: creates whatever of the schema is missing, seeds
// the configuration row when the table is empty and the concept catalogue's missing codes. Changes
// nothing else on a complete file. Then removes what a backup cut short left in the folder. Another
// program's database (tables, none of ours) is refused before anything touches it:
// std::runtime_error with texto_archivo_ajeno.
void init_db();

// Whether the configuration still names the seed's example agent (its RIF or its name).
bool config_de_ejemplo(const ConfigRecord& config);

}  // namespace quorvi
