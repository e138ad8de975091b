#pragma once
// The office's PostgreSQL server, reached from "Empresas": where it is (kept in the program's
// settings; the password never is), the agents it keeps, opening one of them, creating a new one,
// copying the agent of the folder in use onto it, and, while a server agent is in use, copying it
// back into a folder or backing it up.

#include <QString>
#include <optional>
#include <string>

#include "database/pg_connection.h"

class QDialog;

namespace quorvi {

class App;

// The server last used (host, port, database, user, SSL mode), from the program's settings; the
// port 5432 and "prefer" when none was saved.
PgSettings saved_server();
void save_server(const PgSettings& s);

// Makes the agent of `schema` on the server the data in use and reloads the window on it, as
// open_agent_folder does for a folder. On a failure the window stays on the data it had.
void open_server_agent(App& app, const PgSettings& s, const std::string& schema,
                       std::optional<std::string> password);

// The "Servidor de la oficina" dialog: fields "servidor_host", "servidor_puerto", "servidor_base",
// "servidor_usuario", "servidor_ssl"; "Conectar" ("servidor_conectar", which asks for the password
// when the server wants one); the list of agents ("servidor_agentes"); "Abrir"
// ("servidor_abrir"); a new agent's schema name ("servidor_esquema") with "Crear agente"
// ("servidor_crear") and "Copiar al servidor" ("servidor_copiar", the folder's agent in use); while
// a server agent is in use, "Copiar a archivo..." ("servidor_a_archivo") and "Respaldar..."
// ("servidor_respaldar"); "Cancelar".
QDialog* open_server_dialog(App& app);

}  // namespace quorvi
