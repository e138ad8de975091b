#include "database/server_copy.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <unistd.h>
#include <set>
#include <stdexcept>

#include "database/file_tables.h"
#include "database/files.h"
#include "database/pg_records.h"
#include "database/pg_schema.h"
#include "database/rows.h"
#include "database/sql.h"
#include "rules/rules.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// The program's tables, in the order their rows can be loaded: a line after its period and its
// beneficiary, a history row after its period. `make` makes a table that the file gets only when
// first used (so a file gets it from a copy only when the copy has rows for it); the others are
// made with every file.
struct TableSpec {
    const char* name;
    void (*make)(SQLite::Database&);
};
constexpr TableSpec kTables[] = {
    {"configuracion", nullptr},
    {"beneficiarios", nullptr},
    {"periodos", nullptr},
    {"retenciones", nullptr},
    {"xml_generados", nullptr},
    {"codigos_concepto", nullptr},
    {"conceptos_decreto", nullptr},
    {"ajustes", nullptr},
    {"ajustes_agente", crear_tabla_ajustes_agente},
    {"comprobantes_emitidos", crear_tablas_comprobantes},
    {"comprobantes_secuencia", crear_tablas_comprobantes},
    {"mapeos_importacion", crear_tabla_mapeos},
};

// Rows of a large table are read back from the server this many at a time, by id.
constexpr std::int64_t kPage = 50000;

std::vector<std::string> texts(SQLite::Statement& st) {
    std::vector<std::string> out;
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}

bool file_has_table(SQLite::Database& db, const char* table) {
    SQLite::Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.bind(1, table);
    return st.executeStep();
}

// Which way a copy goes.
enum class Way { ToServer, ToFile };

// A table of the file, as the copy reads it.
struct FileTable {
    std::string name;
    std::vector<std::string> columns;  // in the file's order
    std::vector<std::string> key;      // the primary key's columns, in key order
    std::string cols;                  // the columns, quoted, for either engine
    std::string select;                // every column, ordered by the key
};

std::vector<std::string> server_columns(PgConnection& c, const std::string& schema,
                                        const std::string& table) {
    const PgResult r = c.exec(
        "SELECT column_name FROM information_schema.columns "
        "WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position",
        {schema, table});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
}

// Every column of the side copied from must have its place on the other side, or it would be
// lost: the copy stops instead. The other side may have more (an older file), which get their
// defaults.
FileTable read_layout(SQLite::Database& db, PgConnection& c, const std::string& schema,
                      const char* table, Way way) {
    FileTable t;
    t.name = table;
    {
        SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
        st.bind(1, table);
        t.columns = texts(st);
    }
    {
        SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
        st.bind(1, table);
        t.key = texts(st);
    }
    if (t.key.empty()) t.key = t.columns;
    const std::vector<std::string> server = server_columns(c, schema, t.name);
    if (way == Way::ToServer) {
        const std::set<std::string> present(server.begin(), server.end());
        for (const std::string& col : t.columns)
            if (!present.contains(col))
                throw std::runtime_error("La tabla " + t.name + " del archivo tiene la columna " +
                                         col + ", que el servidor no tiene");
    } else {
        const std::set<std::string> present(t.columns.begin(), t.columns.end());
        for (const std::string& col : server)
            if (!present.contains(col))
                throw std::runtime_error("La tabla " + t.name + " del servidor tiene la columna " +
                                         col + ", que el archivo no tiene");
        t.columns = server;  // only these are copied; the file's others keep their defaults
    }
    // Column names come from the copied side, so they are quoted; both engines quote alike.
    std::string order;
    for (const std::string& col : t.columns)
        t.cols += (t.cols.empty() ? "" : ", ") + quote_identifier(col);
    for (const std::string& col : t.key)
        order += (order.empty() ? "" : ", ") + quote_identifier(col);
    t.select = "SELECT " + t.cols + " FROM " + t.name + " ORDER BY " + order;
    return t;
}

// Hands the server's rows of the table to `page`, in key order. A table keyed by its whole-number
// id is read in pages, so that a year of lines never sits in memory at once; the others are small.
template <class Page>
void read_server(PgConnection& c, const FileTable& t, Page&& page) {
    const bool paged = t.key.size() == 1 && t.key[0] == "id" && t.columns.at(0) == "id";
    std::int64_t after = 0;
    for (;;) {
        const PgResult r = paged ? c.exec("SELECT " + t.cols + " FROM " + t.name +
                                              " WHERE id > $1 ORDER BY id LIMIT $2",
                                          {after, kPage})
                                 : c.exec(t.select);
        page(r);
        if (!paged || r.rows() < kPage) return;
        after = r.int64(r.rows() - 1, 0);
    }
}

// The file's rows into the server's table, whose seed rows (for the tables init_db seeds) go.
void load_into_server(SQLite::Database& db, PgConnection& c, const FileTable& t) {
    c.exec("DELETE FROM " + t.name);
    RawStatement rows(db, t.select.c_str());
    const int n = static_cast<int>(t.columns.size());
    c.copy_in("COPY " + t.name + " (" + t.cols + ") FROM STDIN", [&](PgCopyWriter& w) {
        std::vector<PgParam> fields(static_cast<std::size_t>(n));
        while (rows.step()) {
            for (int i = 0; i < n; ++i)
                fields[static_cast<std::size_t>(i)] = PgParam(column_value(rows.get(), i));
            w.row(fields);
        }
    });
}

// The server's rows into the new file's table, whose seed rows go.
void load_into_file(SQLite::Database& db, PgConnection& c, const FileTable& t) {
    db.exec("DELETE FROM " + t.name);
    std::string marks;
    for (std::size_t i = 0; i < t.columns.size(); ++i) marks += i ? ", ?" : "?";
    SQLite::Statement ins(db, "INSERT INTO " + t.name + " (" + t.cols + ") VALUES (" + marks + ")");
    read_server(c, t, [&](const PgResult& r) {
        for (int row = 0; row < r.rows(); ++row) {
            for (int i = 0; i < r.columns(); ++i) bind_value(ins, i + 1, pg_value(r, row, i));
            ins.exec();
            ins.reset();
        }
    });
}

// The sequence behind the server table's id, if it has one.
std::optional<std::string> id_sequence(PgConnection& c, const FileTable& t) {
    if (std::find(t.columns.begin(), t.columns.end(), "id") == t.columns.end()) return {};
    const PgResult seq = c.exec("SELECT pg_get_serial_sequence($1, 'id')", {t.name});
    if (seq.is_null(0, 0)) return {};
    return seq.text(0, 0);
}

std::int64_t file_max_id(SQLite::Database& db, const FileTable& t) {
    SQLite::Statement st(db, "SELECT max(id) FROM " + t.name);
    return st.executeStep() && !st.getColumn(0).isNull() ? st.getColumn(0).getInt64() : 0;
}

// The id counter on the copy's side continues where the other's stands: after the largest id
// ever given (a counter keeps it even when that row is gone), so that no id is given twice.
void continue_ids(SQLite::Database& db, PgConnection& c, const FileTable& t, Way way) {
    const std::optional<std::string> seq = id_sequence(c, t);
    if (!seq) return;
    std::int64_t last = file_max_id(db, t);
    if (way == Way::ToServer) {
        if (file_has_table(db, "sqlite_sequence")) {
            SQLite::Statement st(db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
            st.bind(1, t.name);
            if (st.executeStep() && st.getColumn(0).isInteger())
                last = std::max(last, st.getColumn(0).getInt64());
        }
        if (last > 0)
            c.exec("SELECT setval($1::regclass, $2, true)", {*seq, last});
        else
            c.exec("SELECT setval($1::regclass, 1, false)", {*seq});
        return;
    }
    const PgResult r = c.exec("SELECT pg_sequence_last_value($1::regclass)", {*seq});
    if (!r.is_null(0, 0)) last = std::max(last, r.int64(0, 0));
    if (last == 0) return;
    SQLite::Statement up(db, "UPDATE sqlite_sequence SET seq = ? WHERE name = ?");
    bind_all(up, last, t.name);
    if (up.exec() == 0)
        exec_bound(db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)", t.name, last);
}

[[noreturn]] void differs(const FileTable& t, const std::string& what) {
    throw std::runtime_error("La copia no coincide con el original (tabla " + t.name + ", " + what +
                             ")");
}

// Reads the table on both sides, in key order, and compares them row by row, value by value and
// kind by kind. Gives the number of rows; the lines' totals go into `out`.
std::int64_t compare_table(SQLite::Database& db, PgConnection& c, const FileTable& t,
                           ResultadoCopia& out) {
    RawStatement file(db, t.select.c_str());
    const int n = static_cast<int>(t.columns.size());
    const bool lines = t.name == "retenciones";
    int monto = -1, retenido = -1;
    for (int i = 0; i < n; ++i) {
        if (t.columns[static_cast<std::size_t>(i)] == "monto_operacion") monto = i;
        if (t.columns[static_cast<std::size_t>(i)] == "monto_retenido") retenido = i;
    }
    SumaCentimos suma_monto, suma_ret;
    std::int64_t count = 0;
    read_server(c, t, [&](const PgResult& page) {
        for (int row = 0; row < page.rows(); ++row) {
            if (!file.step()) differs(t, "el servidor tiene mas filas");
            for (int i = 0; i < n; ++i)
                if (pg_value(page, row, i) != column_value(file.get(), i))
                    differs(t, "fila " + std::to_string(count + 1) + ", columna " +
                                   t.columns[static_cast<std::size_t>(i)]);
            if (lines && monto >= 0 && retenido >= 0) {
                const Value m = pg_value(page, row, monto), r = pg_value(page, row, retenido);
                if (const auto* d = std::get_if<double>(&m)) suma_monto.add(*d);
                if (const auto* d = std::get_if<double>(&r)) suma_ret.add(*d);
            }
            ++count;
        }
    });
    if (file.step()) differs(t, "el archivo tiene mas filas");
    if (lines) {
        out.lineas = count;
        out.total_monto = suma_monto.total();
        out.total_retenido = suma_ret.total();
    }
    return count;
}

// A read transaction on the file for as long as the copy runs.
class ReadSnapshot {
public:
    explicit ReadSnapshot(SQLite::Database& db) : db_(db) {
        db_.exec("BEGIN");
        db_.execAndGet("SELECT count(*) FROM sqlite_master");  // the snapshot starts here
    }
    ~ReadSnapshot() {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    SQLite::Database& db_;
};

bool server_has_table(PgConnection& c, const std::string& schema, const char* table) {
    return c.exec(
                "SELECT 1 FROM information_schema.tables WHERE table_schema = $1 AND "
                "table_name = $2",
                {schema, table})
               .rows() == 1;
}

bool schema_exists(PgConnection& c, const std::string& schema) {
    return c.exec("SELECT 1 FROM pg_namespace WHERE nspname = $1", {schema}).rows() == 1;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    for (const char* side : {"", "-journal", "-wal", "-shm"}) fs::remove(p.string() + side, ec);
}

}  // namespace

ResultadoCopia copiar_al_servidor(const fs::path& archivo, const PgSettings& settings,
                                  const std::string& schema,
                                  std::optional<std::string_view> password) {
    std::error_code ec;
    if (!fs::is_regular_file(archivo, ec))
        throw std::runtime_error("No existe el archivo " + archivo.string());
    SQLite::Database db(archivo.string(), SQLite::OPEN_READONLY);
    const ReadSnapshot snapshot(db);
    std::vector<const char*> tables;
    for (const TableSpec& t : kTables)
        if (file_has_table(db, t.name)) tables.push_back(t.name);
    if (!file_has_table(db, "retenciones"))
        throw std::runtime_error("El archivo " + archivo.string() +
                                 " no es una base de datos de retenciones de este programa");

    PgConnection c(settings, password);
    const std::string quoted = c.quote_identifier(schema);
    // Creating the schema is what claims it: two copies to one name cannot both go on.
    try {
        c.exec("CREATE SCHEMA " + quoted);
    } catch (const std::runtime_error&) {
        if (c.last_sqlstate() == "42P06")
            throw std::runtime_error("El servidor ya tiene un agente con el esquema \"" + schema +
                                     "\": elija otro nombre");
        throw;
    }
    try {
        pg_init_db(c, schema);
        return transaction(c, [&](PgConnection& conn) {
            ResultadoCopia out;
            std::vector<FileTable> layouts;
            for (const char* t : tables)
                layouts.push_back(read_layout(db, conn, schema, t, Way::ToServer));
            for (const FileTable& t : layouts) {
                load_into_server(db, conn, t);
                continue_ids(db, conn, t, Way::ToServer);
            }
            for (const FileTable& t : layouts)
                out.tablas.push_back({t.name, compare_table(db, conn, t, out)});
            return out;
        });
    } catch (...) {
        // Nothing of a copy that failed stays: the schema was new.
        try {
            if (!c.connected()) c.reset();
            c.exec("DROP SCHEMA IF EXISTS " + quoted + " CASCADE");
        } catch (...) {
        }
        throw;
    }
}

ResultadoCopia copiar_a_archivo(const PgSettings& settings, const std::string& schema,
                                const fs::path& archivo, std::optional<std::string_view> password) {
    std::error_code ec;
    if (fs::exists(archivo, ec) || ec)
        throw std::runtime_error("Ya existe el archivo " + archivo.string() +
                                 ": elija una carpeta sin base de datos");
    PgConnection c(settings, password);
    if (!schema_exists(c, schema))
        throw std::runtime_error("El servidor no tiene el agente del esquema \"" + schema + "\"");
    c.set_search_path(schema);
    if (!server_has_table(c, schema, "retenciones"))
        throw std::runtime_error("El esquema \"" + schema + "\" no es un agente de este programa");

    // The file is made under a temporary name and takes its own only when complete and checked.
    const fs::path temp = temporal_de(archivo);
    try {
        // One snapshot of the server for the whole copy: changes made meanwhile by others are
        // either all in it or none.
        ResultadoCopia out = transaction(
            c,
            [&](PgConnection& conn) {
                remove_quietly(temp);  // a repeated attempt starts again
                SQLite::Database db(temp.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                db.exec("PRAGMA foreign_keys=ON");
                std::vector<FileTable> layouts;
                {
                    SQLite::Transaction tx(db);
                    crear_tablas_archivo(db);
                    for (const TableSpec& t : kTables) {
                        if (!server_has_table(conn, schema, t.name)) continue;
                        if (t.make) {
                            if (conn.exec("SELECT 1 FROM " + std::string(t.name) + " LIMIT 1")
                                    .rows() == 0)
                                continue;
                            t.make(db);
                        }
                        layouts.push_back(read_layout(db, conn, schema, t.name, Way::ToFile));
                    }
                    for (const FileTable& t : layouts) {
                        load_into_file(db, conn, t);
                        continue_ids(db, conn, t, Way::ToFile);
                    }
                    tx.commit();
                }
                ResultadoCopia r;
                for (const FileTable& t : layouts)
                    r.tablas.push_back({t.name, compare_table(db, conn, t, r)});
                if (db.execAndGet("PRAGMA quick_check").getString() != "ok")
                    throw std::runtime_error(
                        "El archivo copiado no paso la revision de la base de "
                        "datos");
                db.exec("PRAGMA journal_mode=WAL");
                return r;
            },
            PgIsolation::RepeatableRead);
        // A link fails where a file appeared meanwhile, where a rename would replace it.
        if (::link(temp.c_str(), archivo.c_str()) != 0) {
            const int err = errno;
            throw std::runtime_error("No se pudo crear el archivo " + archivo.string() + ": " +
                                     texto_errno(err));
        }
        remove_quietly(temp);
        sincronizar_carpeta(archivo.parent_path());
        return out;
    } catch (...) {
        remove_quietly(temp);
        throw;
    }
}

}  // namespace quorvi
