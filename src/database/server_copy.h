#pragma once
// Moving an agent's data between its SQLite file and the office's server.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pg_connection.h"

namespace quorvi {

// What a copy carried, as read back from where it went.
struct ResultadoCopia {
    struct Tabla {
        std::string nombre;
        std::int64_t filas = 0;
    };
    std::vector<Tabla> tablas;  // the program's tables the file had, in the order they were loaded
    std::int64_t lineas = 0;
    double total_monto = 0;  // the lines' amounts and amounts withheld, summed as every total is
    double total_retenido = 0;
};

// Copies the agent's database file `archivo` into `schema`, a schema the server must not have yet:
// every table of the program the file holds, with its ids, and each id counter where the file's
// stands, so that no id is given twice. Before it returns, every row is read back from the server
// and compared with the file's, value by value and kind by kind. On any failure or difference the
// new schema is dropped, nothing of the copy stays, and the error says why; the file is only read,
// in one read transaction, so a program writing to it meanwhile cannot make the copy inconsistent.
ResultadoCopia copiar_al_servidor(const std::filesystem::path& archivo, const PgSettings& settings,
                                  const std::string& schema,
                                  std::optional<std::string_view> password = std::nullopt);

// Copies the agent of the server's schema `schema` into a new SQLite file `archivo`, which must not
// exist: every table of the program with its ids and id counters, from one snapshot of the
// server, so that what other accountants change meanwhile is all in the copy or none of it. The
// file is written under a temporary name beside it and compared row by row with the server, then
// checked by the engine, and only then takes its name; on any failure or difference it is removed
// and the server is only read.
ResultadoCopia copiar_a_archivo(const PgSettings& settings, const std::string& schema,
                                const std::filesystem::path& archivo,
                                std::optional<std::string_view> password = std::nullopt);

}  // namespace quorvi
