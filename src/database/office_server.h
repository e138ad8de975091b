#pragma once
// The office's PostgreSQL server as the window uses it: whether it asks for a password, the agents
// it keeps (one schema each), and putting one of them in use as the storage of every operation
// (storage.h). A password is handed in from a prompt and reaches the connection only; the program
// never writes it anywhere.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pg_connection.h"

namespace quorvi {

// An agent on the server: its schema, and the name and RIF of its configuration.
struct AgenteServidor {
    std::string esquema;
    std::string nombre;
    std::string rif;
};

// Whether the server wants a password that libpq's own password file (~/.pgpass, or the file
// PGPASSFILE names) does not give.
bool servidor_pide_clave(const PgSettings& s);

// The schemas of the server's database that hold an agent's tables, in byte order of their names.
// Throws, in Spanish, when the server cannot be reached.
std::vector<AgenteServidor> listar_agentes_servidor(const PgSettings& s,
                                                    std::optional<std::string_view> password);

// Makes the agent of `esquema` the data in use, its tables made or brought up to date first (a
// new name makes a new agent). On a failure the data in use stay as they were.
void usar_agente_servidor(const PgSettings& s, const std::string& esquema,
                          std::optional<std::string_view> password);

// How far the data of the server agent in use have changed: a number that moves on with every
// statement that changes them, whoever runs it. None while the file is in use, or when the server
// cannot be reached now (the next operation says why).
std::optional<std::int64_t> version_servidor();

// The server agent in use: its server and schema. None while the file is in use.
struct AgenteEnUso {
    PgSettings servidor;
    std::string esquema;
};
std::optional<AgenteEnUso> agente_servidor_en_uso();

}  // namespace quorvi
