#include "database/mappings.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>

#include "database/file_tables.h"
#include "database/shared_steps.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

constexpr const char* COLUMN_NAMES[CAMPOS_MAPEO] = {"col_fecha",    "col_rif",       "col_nombre",
                                                    "col_factura",  "col_control",   "col_monto",
                                                    "col_concepto", "col_porcentaje"};

// The header texts in one column of text, separated by the unit separator, which no cell text of
// a list holds.
constexpr char SEP = '\x1F';

std::vector<std::string> split_headers(const std::string& s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(SEP, start);
        out.push_back(s.substr(start, at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

void create_table(SQLite::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS mapeos_importacion (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nombre TEXT NOT NULL UNIQUE,
    encabezados TEXT NOT NULL DEFAULT '',
    hoja TEXT NOT NULL DEFAULT '',
    fila_encabezado INTEGER NOT NULL DEFAULT 1,
    col_fecha INTEGER NOT NULL DEFAULT 0,
    col_rif INTEGER NOT NULL DEFAULT 0,
    col_nombre INTEGER NOT NULL DEFAULT 0,
    col_factura INTEGER NOT NULL DEFAULT 0,
    col_control INTEGER NOT NULL DEFAULT 0,
    col_monto INTEGER NOT NULL DEFAULT 0,
    col_concepto INTEGER NOT NULL DEFAULT 0,
    col_porcentaje INTEGER NOT NULL DEFAULT 0,
    codigo_concepto TEXT NOT NULL DEFAULT '',
    categoria TEXT NOT NULL DEFAULT 'PROVEEDOR',
    separador TEXT NOT NULL DEFAULT '',
    codificacion TEXT NOT NULL DEFAULT '',
    separador_decimal TEXT NOT NULL DEFAULT '',
    orden_fecha TEXT NOT NULL DEFAULT '',
    updated_at TEXT DEFAULT (datetime('now','localtime'))
))");
}

bool table_exists(SQLite::Database& db) {
    return !query_one(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?",
                      "mapeos_importacion")
                .empty();
}

}  // namespace

void crear_tabla_mapeos(SQLite::Database& db) { create_table(db); }

std::string encabezados_unidos(const std::vector<std::string>& h) {
    std::string out;
    for (std::size_t i = 0; i < h.size(); ++i) {
        if (i) out.push_back(SEP);
        out += h[i];
    }
    return out;
}

std::string nombre_de_mapeo(const std::string& nombre) {
    std::string n = trim(nombre);
    if (n.empty()) throw std::invalid_argument("Escriba un nombre para el formato");
    return n;
}

MapeoImportacion mapeo_de_registro(const Record& r) {
    MapeoImportacion m;
    m.id = r.get_int("id");
    m.nombre = r.get_text("nombre");
    m.encabezados = split_headers(r.get_text("encabezados"));
    m.hoja = r.get_text("hoja");
    m.fila_encabezado = r.get_int("fila_encabezado", 1);
    for (std::size_t i = 0; i < CAMPOS_MAPEO; ++i) m.columnas[i] = r.get_int(COLUMN_NAMES[i]);
    m.codigo = r.get_text("codigo_concepto");
    m.categoria = r.get_text("categoria");
    m.separador = r.get_text("separador");
    m.codificacion = r.get_text("codificacion");
    m.separador_decimal = r.get_text("separador_decimal");
    m.orden_fecha = r.get_text("orden_fecha");
    return m;
}

std::vector<MapeoImportacion> get_mapeos() { return storage()->get_mapeos(); }

std::int64_t guardar_mapeo(const MapeoImportacion& m) { return storage()->guardar_mapeo(m); }

void renombrar_mapeo(std::int64_t id, const std::string& nombre) {
    storage()->renombrar_mapeo(id, nombre);
}

void eliminar_mapeo(std::int64_t id) { storage()->eliminar_mapeo(id); }

std::vector<Record> get_catalogo_conceptos() { return storage()->get_catalogo_conceptos(); }

std::vector<MapeoImportacion> SqliteStorage::get_mapeos() {
    std::vector<MapeoImportacion> out;
    auto db = get_connection();
    if (!table_exists(*db)) return out;
    for (const Record& r : query_all(*db, "SELECT * FROM mapeos_importacion ORDER BY nombre, id"))
        out.push_back(mapeo_de_registro(r));
    return out;
}

std::int64_t SqliteStorage::guardar_mapeo(const MapeoImportacion& m) {
    const std::string nombre = nombre_de_mapeo(m.nombre);
    return write_tx([&](SQLite::Database& db) {
        create_table(db);
        exec_bound(db, "INSERT OR IGNORE INTO mapeos_importacion (nombre) VALUES (?)", nombre);
        SQLite::Statement st(
            db,
            "UPDATE mapeos_importacion SET encabezados = ?, hoja = ?, fila_encabezado = ?, "
            "col_fecha = ?, col_rif = ?, col_nombre = ?, col_factura = ?, col_control = ?, "
            "col_monto = ?, col_concepto = ?, col_porcentaje = ?, codigo_concepto = ?, "
            "categoria = ?, separador = ?, codificacion = ?, separador_decimal = ?, "
            "orden_fecha = ?, updated_at = datetime('now','localtime') WHERE nombre = ?");
        const auto& c = m.columnas;
        bind_all(st, encabezados_unidos(m.encabezados), m.hoja, m.fila_encabezado, c[0], c[1], c[2],
                 c[3], c[4], c[5], c[6], c[7], m.codigo, m.categoria, m.separador, m.codificacion,
                 m.separador_decimal, m.orden_fecha, nombre);
        st.exec();
        return query_one(db, "SELECT id FROM mapeos_importacion WHERE nombre = ?", nombre)
            .get_int("id");
    });
}

void SqliteStorage::renombrar_mapeo(std::int64_t id, const std::string& nombre) {
    const std::string n = nombre_de_mapeo(nombre);
    write_tx([&](SQLite::Database& db) {
        if (!table_exists(db)) return;
        const Record other =
            query_one(db, "SELECT id FROM mapeos_importacion WHERE nombre = ? AND id <> ?", n, id);
        if (!other.empty()) throw std::runtime_error("Ya existe un formato con el nombre " + n);
        exec_bound(db, "UPDATE mapeos_importacion SET nombre = ? WHERE id = ?", n, id);
    });
}

std::vector<Record> SqliteStorage::get_catalogo_conceptos() {
    return select_all("SELECT * FROM codigos_concepto ORDER BY codigo");
}

void SqliteStorage::eliminar_mapeo(std::int64_t id) {
    write_tx([&](SQLite::Database& db) {
        if (!table_exists(db)) return;
        exec_bound(db, "DELETE FROM mapeos_importacion WHERE id = ?", id);
    });
}

}  // namespace quorvi
