/*
 * Builds the tables of an SQLite file and first decides, from the file alone, whether it may be
 * touched at all. init_db asks inspect_db_file what the path holds, refuses a file whose tables
 * are all unknown, then creates, checks and seeds within one write_tx call. The statements of
 * kCreateTables serve the creation, the column check and crear_tablas_archivo alike, so a column
 * added there reaches all three. An existing table is not altered to gain it: check_columns then
 * throws.
 */
#include "database/schema.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "database/backup.h"
#include "database/concepts.h"
#include "database/file_tables.h"
#include "database/open_errors.h"
#include "database/seed.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"

namespace quorvi {

namespace {

// Column order is the file format: full-row reads and the catalogue seed depend on it.
constexpr const char* kCreateTables[] = {
    R"(CREATE TABLE IF NOT EXISTS configuracion (
    id INTEGER PRIMARY KEY,
    rif_agente TEXT NOT NULL DEFAULT 'J000000000',
    nombre_agente TEXT NOT NULL DEFAULT 'FUNDACION ZARVELIA',
    valor_ut REAL NOT NULL DEFAULT 43.00,
    factor_minimo REAL NOT NULL DEFAULT 83.3333,
    ruta_salida_xml TEXT DEFAULT '',
    prefijo_factura_medicos TEXT DEFAULT '',
    updated_at TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS beneficiarios (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rif TEXT NOT NULL UNIQUE,
    nombre TEXT NOT NULL,
    tipo_persona TEXT NOT NULL DEFAULT 'PNR',
    categoria TEXT DEFAULT 'MEDICO',
    activo INTEGER DEFAULT 1,
    created_at TEXT DEFAULT (datetime('now','localtime')),
    updated_at TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS periodos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    periodo TEXT NOT NULL UNIQUE,
    anio INTEGER NOT NULL,
    mes INTEGER NOT NULL,
    valor_ut REAL NOT NULL DEFAULT 43.00,
    estado TEXT DEFAULT 'ABIERTO',
    fecha_declaracion TEXT,
    created_at TEXT DEFAULT (datetime('now','localtime'))
))",
    R"(CREATE TABLE IF NOT EXISTS retenciones (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    periodo_id INTEGER NOT NULL,
    beneficiario_id INTEGER NOT NULL,
    numero_factura TEXT NOT NULL,
    numero_control TEXT NOT NULL,
    fecha_operacion TEXT NOT NULL,
    codigo_concepto TEXT NOT NULL DEFAULT '002',
    monto_operacion REAL NOT NULL DEFAULT 0,
    porcentaje_retencion REAL NOT NULL DEFAULT 3,
    monto_retenido REAL NOT NULL DEFAULT 0,
    sustraendo REAL DEFAULT 0,
    origen TEXT DEFAULT 'MANUAL',
    seleccionado INTEGER DEFAULT 1,
    created_at TEXT DEFAULT (datetime('now','localtime')),
    FOREIGN KEY (periodo_id) REFERENCES periodos(id),
    FOREIGN KEY (beneficiario_id) REFERENCES beneficiarios(id)
))",
    R"(CREATE TABLE IF NOT EXISTS xml_generados (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    periodo_id INTEGER NOT NULL,
    fecha_generacion TEXT NOT NULL,
    nombre_archivo TEXT NOT NULL,
    ruta_archivo TEXT NOT NULL,
    total_registros INTEGER DEFAULT 0,
    total_monto_operacion REAL DEFAULT 0,
    total_monto_retenido REAL DEFAULT 0,
    FOREIGN KEY (periodo_id) REFERENCES periodos(id)
))",
    R"(CREATE TABLE IF NOT EXISTS codigos_concepto (
    codigo TEXT PRIMARY KEY,
    descripcion TEXT NOT NULL,
    porcentaje_pnr REAL DEFAULT 0,
    porcentaje_pjd REAL DEFAULT 0,
    tiene_sustraendo INTEGER DEFAULT 0
))",
};

// The tables of kCreateTables, by name.
constexpr const char* kTables[] = {"configuracion", "beneficiarios", "periodos",
                                   "retenciones",   "xml_generados", "codigos_concepto"};

// Compares without regard to case, as the engine does with table names: "Retenciones" counts as
// one of ours.
bool ours(const std::string& table) {
    return std::any_of(std::begin(kTables), std::end(kTables),
                       [&](const char* t) { return ascii_iequals(table, t); });
}

// IF NOT EXISTS looks at the index name alone, so an index whose columns change here needs a new
// name to reach files that already have it.
constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_ret_periodo ON retenciones(periodo_id)",
    "CREATE INDEX IF NOT EXISTS idx_ret_benef ON retenciones(beneficiario_id)",
};

// Every column the program names must be there. A file of another version of the program may
// lack some: it is refused at start, in the engine's own words for a missing column, rather than
// failing later on the first query that names one.
void check_columns(SQLite::Database& db) {
    // A scratch database built from the same statements tells which columns to expect, so no
    // second list has to be kept in step with kCreateTables.
    SQLite::Database expected(":memory:", SQLite::OPEN_READWRITE);
    for (const char* sql : kCreateTables) expected.exec(sql);
    // AUTOINCREMENT makes the engine add its own sqlite_sequence table, which the name filter
    // leaves out.
    SQLite::Statement tables(
        expected,
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (tables.executeStep()) {
        const std::string table = tables.getColumn(0).getString();
        std::set<std::string> present;
        SQLite::Statement have(db, "SELECT lower(name) FROM pragma_table_info(?)");
        bind_all(have, table);
        while (have.executeStep()) present.insert(have.getColumn(0).getString());
        // The lower-case name is for the comparison, the name as written for the message. Columns
        // that only the checked file has are not looked at, so extra ones are accepted.
        SQLite::Statement wanted(expected, "SELECT name, lower(name) FROM pragma_table_info(?)");
        bind_all(wanted, table);
        while (wanted.executeStep())
            if (!present.count(wanted.getColumn(1).getString()))
                throw SQLite::Exception(
                    "no such column: " + table + "." + wanted.getColumn(0).getString(),
                    SQLITE_ERROR);
    }
}

}  // namespace

// Works from the cheapest test to the dearest: presence, size, then the list of tables. The kind
// starts as Missing, so each early return without an assignment reports that.
DbFileState inspect_db_file() {
    namespace fs = std::filesystem;
    DbFileState state;
    const fs::path path = get_db_path();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return state;
    // A file of zero bytes is a valid database without tables to the engine, so it is answered
    // without opening it. If the size cannot be read, ec is set and the decision passes to the
    // connection below.
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec) {
        state.kind = DbFile::Empty;
        return state;
    }
    const auto db = connect_existing();
    if (!db) return state;
    // ESCAPE makes the underscore literal, where LIKE would otherwise take it for any one
    // character: "sqlite_sequence" is left out, but a table called "sqliteX" is listed.
    SQLite::Statement tables(*db,
                             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                             "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    while (tables.executeStep()) state.tablas.push_back(tables.getColumn(0).getString());
    const bool any_ours = std::any_of(state.tablas.begin(), state.tablas.end(), ours);
    // The empty list must be tested first, because any_of over no tables is false and would give
    // Foreign. With "notas" alone the result is Foreign, with "beneficiarios" and "notas" it is
    // WithoutLines, and "retenciones" alone is enough for Usable.
    if (state.tablas.empty())
        state.kind = DbFile::Empty;
    else if (!any_ours)
        state.kind = DbFile::Foreign;
    else if (std::none_of(state.tablas.begin(), state.tablas.end(),
                          [](const std::string& t) { return ascii_iequals(t, "retenciones"); }))
        state.kind = DbFile::WithoutLines;
    else
        state.kind = DbFile::Usable;
    return state;
}

void SqliteStorage::init_db() {
    // Our tables are never added to another program's database.
    if (const DbFileState state = inspect_db_file(); state.kind == DbFile::Foreign)
        throw std::runtime_error(texto_archivo_ajeno(state.tablas));
    // The check follows the creation because a new file has no columns until then. It comes before
    // the seeding, so that no row is written to a table that lacks a column.
    write_tx([](SQLite::Database& db) {
        for (const char* sql : kCreateTables) db.exec(sql);
        check_columns(db);

        // Counts rows of any id, so a configuration the user has edited is not overwritten and no
        // second row is added.
        if (db.execAndGet("SELECT COUNT(*) FROM configuracion").getInt64() == 0)
            exec_bound(db,
                       "INSERT INTO configuracion (id, rif_agente, nombre_agente, valor_ut, "
                       "factor_minimo, ruta_salida_xml, prefijo_factura_medicos) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                       1, SEED_RIF_AGENTE, SEED_NOMBRE_AGENTE, SEED_VALOR_UT, SEED_FACTOR_MINIMO,
                       "", "");

        // By now check_columns has confirmed periodo_id and beneficiario_id, the columns these
        // indexes need.
        for (const char* sql : kCreateIndexes) db.exec(sql);

        sembrar_conceptos(db);
    });
    // Reached only when the transaction has returned: a refused or failed start leaves the
    // folder's leftovers where they are.
    remove_backup_leftovers();
}

void init_db() { storage()->init_db(); }

// Fills a database the caller has opened with tables, indexes and catalogue. It does not inspect
// the file, check columns or open a transaction, and it leaves configuracion without a row.
void crear_tablas_archivo(SQLite::Database& db) {
    for (const char* sql : kCreateTables) db.exec(sql);
    for (const char* sql : kCreateIndexes) db.exec(sql);
    sembrar_conceptos(db);
}

// One match is enough: a configuration with its own name but still the RIF J000000000 counts as
// the example.
bool config_de_ejemplo(const ConfigRecord& config) {
    return config.get_text("rif_agente") == SEED_RIF_AGENTE ||
           config.get_text("nombre_agente") == SEED_NOMBRE_AGENTE;
}

}  // namespace quorvi
