#include "database/server_copy.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <unistd.h>
#include <set>
#include <stdexcept>

#include "database/pg_records.h"
#include "database/pg_schema.h"
#include "database/rows.h"
#include "database/sql.h"
#include "rules/rules.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// The program's tables, in the order their rows can be loaded: a line after its period and its
// beneficiary, a history row after its period.
constexpr const char* kTables[] = {"configuracion",
                                   "beneficiarios",
                                   "periodos",
                                   "retenciones",
                                   "xml_generados",
                                   "codigos_concepto",
                                   "conceptos_decreto",
                                   "ajustes",
                                   "ajustes_agente",
                                   "comprobantes_emitidos",
                                   "comprobantes_secuencia",
                                   "mapeos_importacion"};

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

// A table of the file, as the copy reads it.
struct FileTable {
    std::string name;
    std::vector<std::string> columns;  // in the file's order
    std::vector<std::string> key;      // the primary key's columns, in key order
    std::string cols;                  // the columns, quoted, for either engine
    std::string order;                 // the key's columns, quoted
    std::string select;                // every column, ordered by the key
};

FileTable read_layout(SQLite::Database& db, PgConnection& c, const std::string& schema,
                      const char* table) {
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
    // A column the server's table lacks would be lost: the copy stops instead.
    const PgResult server = c.exec(
        "SELECT column_name FROM information_schema.columns "
        "WHERE table_schema = $1 AND table_name = $2",
        {schema, t.name});
    std::set<std::string> present;
    for (int i = 0; i < server.rows(); ++i) present.insert(server.text(i, 0));
    for (const std::string& col : t.columns)
        if (!present.contains(col))
            throw std::runtime_error("La tabla " + t.name + " del archivo tiene la columna " + col +
                                     ", que el servidor no tiene");
    // Column names come from the file, so they are quoted; both engines quote alike.
    for (const std::string& col : t.columns)
        t.cols += (t.cols.empty() ? "" : ", ") + quote_identifier(col);
    for (const std::string& col : t.key)
        t.order += (t.order.empty() ? "" : ", ") + quote_identifier(col);
    t.select = "SELECT " + t.cols + " FROM " + t.name + " ORDER BY " + t.order;
    return t;
}

void load_table(SQLite::Database& db, PgConnection& c, const FileTable& t) {
    c.exec("DELETE FROM " + t.name);  // the seed's rows, for the tables init_db seeds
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

// The server's id counter of the table continues where the file's stands: after the largest id
// ever given (the file's own counter keeps it even when that row is gone).
void continue_ids(SQLite::Database& db, PgConnection& c, const FileTable& t) {
    if (std::find(t.columns.begin(), t.columns.end(), "id") == t.columns.end()) return;
    const PgResult seq = c.exec("SELECT pg_get_serial_sequence($1, 'id')", {t.name});
    if (seq.is_null(0, 0)) return;
    std::int64_t last = 0;
    {
        SQLite::Statement st(db, "SELECT max(id) FROM " + t.name);
        if (st.executeStep() && !st.getColumn(0).isNull()) last = st.getColumn(0).getInt64();
    }
    if (file_has_table(db, "sqlite_sequence")) {
        SQLite::Statement st(db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
        st.bind(1, t.name);
        if (st.executeStep() && st.getColumn(0).isInteger())
            last = std::max(last, st.getColumn(0).getInt64());
    }
    if (last > 0)
        c.exec("SELECT setval($1::regclass, $2, true)", {seq.text(0, 0), last});
    else
        c.exec("SELECT setval($1::regclass, 1, false)", {seq.text(0, 0)});
}

[[noreturn]] void differs(const FileTable& t, const std::string& what) {
    throw std::runtime_error("La copia en el servidor no coincide con el archivo (tabla " + t.name +
                             ", " + what + ")");
}

// Reads the table back from the server and compares every row with the file's, in key order.
// Gives the number of rows; adds the lines' amounts to the totals.
std::int64_t verify_table(SQLite::Database& db, PgConnection& c, const FileTable& t,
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
    // A table keyed by its whole-number id is read in pages, so that a year of lines does not sit
    // in memory at once; the others are small.
    const bool paged = t.key.size() == 1 && t.key[0] == "id";
    std::int64_t count = 0, after = 0;
    for (;;) {
        const PgResult page = paged ? c.exec("SELECT " + t.cols + " FROM " + t.name +
                                                 " WHERE id > $1 ORDER BY id LIMIT $2",
                                             {after, kPage})
                                    : c.exec(t.select);
        for (int row = 0; row < page.rows(); ++row) {
            if (!file.step()) differs(t, "el servidor tiene mas filas");
            for (int i = 0; i < n; ++i) {
                const Value server = pg_value(page, row, i);
                if (server != column_value(file.get(), i))
                    differs(t, "fila " + std::to_string(count + 1) + ", columna " +
                                   t.columns[static_cast<std::size_t>(i)]);
            }
            if (lines) {
                const Value m = pg_value(page, row, monto), r = pg_value(page, row, retenido);
                if (const auto* d = std::get_if<double>(&m)) suma_monto.add(*d);
                if (const auto* d = std::get_if<double>(&r)) suma_ret.add(*d);
            }
            ++count;
        }
        if (!paged || page.rows() < kPage) break;
        after = page.int64(page.rows() - 1, 0 /* id is the first column */);
    }
    if (file.step()) differs(t, "el archivo tiene mas filas");
    if (lines) {
        out.lineas = count;
        out.total_monto = suma_monto.total();
        out.total_retenido = suma_ret.total();
    }
    return count;
}

// The file's tables of the program: a file without withholding lines is not an agent's database.
std::vector<const char*> tables_of(SQLite::Database& db, const fs::path& archivo) {
    std::vector<const char*> out;
    for (const char* t : kTables)
        if (file_has_table(db, t)) out.push_back(t);
    if (std::find(out.begin(), out.end(), std::string_view("retenciones")) == out.end())
        throw std::runtime_error("El archivo " + archivo.string() +
                                 " no es una base de datos de retenciones de este programa");
    return out;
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

}  // namespace

ResultadoCopia copiar_al_servidor(const fs::path& archivo, const PgSettings& settings,
                                  const std::string& schema,
                                  std::optional<std::string_view> password) {
    std::error_code ec;
    if (!fs::is_regular_file(archivo, ec))
        throw std::runtime_error("No existe el archivo " + archivo.string());
    SQLite::Database db(archivo.string(), SQLite::OPEN_READONLY);
    const ReadSnapshot snapshot(db);
    const std::vector<const char*> tables = tables_of(db, archivo);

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
            for (const char* t : tables) layouts.push_back(read_layout(db, conn, schema, t));
            for (const FileTable& t : layouts) {
                load_table(db, conn, t);
                continue_ids(db, conn, t);
            }
            for (const FileTable& t : layouts)
                out.tablas.push_back({t.name, verify_table(db, conn, t, out)});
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

}  // namespace quorvi
