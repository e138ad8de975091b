#pragma once
// The SQLite file's tables, made where missing on a connection the caller holds (a new file being
// filled, inside the caller's transaction). Internal to the storage layer.

namespace SQLite {
class Database;
}  // namespace SQLite

namespace quorvi {

// The tables init_db makes, their indexes, and the concept catalogue's seed.
void crear_tablas_archivo(SQLite::Database& db);
// The tables the other modules make when first used.
void crear_tabla_ajustes_agente(SQLite::Database& db);
void crear_tablas_comprobantes(SQLite::Database& db);
void crear_tabla_mapeos(SQLite::Database& db);

}  // namespace quorvi
