#pragma once
// A backup of a server agent in a file the user chooses: PostgreSQL's own dump of the agent's
// schema (pg_dump's custom format, which an administrator restores with pg_restore) when the
// client tools are installed, else the program's own SQLite copy of the data (copiar_a_archivo).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "database/pg_connection.h"

namespace quorvi {

// pg_dump of the newest PostgreSQL installed (a newer one dumps older servers too): in
// /usr/lib/postgresql/<version>/bin, else on the PATH; none when the client tools are missing.
std::optional<std::filesystem::path> buscar_pg_dump();

enum class FormatoRespaldo {
    PgDump,  // pg_dump's custom format
    Sqlite,  // a database file of this program
};

// Writes the backup of `schema` to `destino`, replacing a file of that name only once the new one
// is complete and checked (pg_restore reads its table of contents back; the SQLite copy is
// compared row by row with the server). With `pg_dump`, that program writes it; without, the
// program's own copy. The password, when one was given, reaches pg_dump through its own
// environment only, never a file or its command line. Throws with a Spanish text (and pg_dump's
// own words) when it cannot; then no file is left at `destino` but the one that was there.
FormatoRespaldo respaldar_servidor(const PgSettings& settings, const std::string& schema,
                                   const std::filesystem::path& destino,
                                   const std::optional<std::filesystem::path>& pg_dump,
                                   std::optional<std::string_view> password = std::nullopt);

}  // namespace quorvi
