#include "database/agent_settings.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "database/file_tables.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"

namespace quorvi {

namespace {

void create_table(SQLite::Database& db) {
    db.exec(
        "CREATE TABLE IF NOT EXISTS ajustes_agente ("
        "clave TEXT PRIMARY KEY, valor TEXT NOT NULL DEFAULT '')");
}

}  // namespace

void crear_tabla_ajustes_agente(SQLite::Database& db) { create_table(db); }

std::string get_ajuste_agente(const std::string& clave) {
    return storage()->get_ajuste_agente(clave);
}

void set_ajustes_agente(const std::vector<std::pair<std::string, std::string>>& valores) {
    storage()->set_ajustes_agente(valores);
}

std::string SqliteStorage::get_ajuste_agente(const std::string& clave) {
    auto db = get_connection();
    create_table(*db);
    return query_one(*db, "SELECT valor FROM ajustes_agente WHERE clave = ?", clave)
        .get_text("valor");
}

void SqliteStorage::set_ajustes_agente(
    const std::vector<std::pair<std::string, std::string>>& valores) {
    write_tx([&](SQLite::Database& db) {
        create_table(db);
        SQLite::Statement st(db,
                             "INSERT INTO ajustes_agente (clave, valor) VALUES (?, ?) "
                             "ON CONFLICT (clave) DO UPDATE SET valor = excluded.valor");
        for (const auto& [clave, valor] : valores) {
            bind_all(st, clave, valor);
            st.exec();
            st.reset();
        }
    });
}

}  // namespace quorvi
