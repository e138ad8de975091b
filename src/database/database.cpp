#include "database/database.h"
#include <malloc.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "rules/rules.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// How long a connection waits for another process's lock before it reports the file as busy.
constexpr int kBusyTimeoutMs = 5000;

fs::path& base_dir_override() {
    static fs::path dir;
    return dir;
}

std::function<std::tm()>& clock_override() {
    static std::function<std::tm()> clock;
    return clock;
}

// --- Schema ----------------------------------------------------------------------------------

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

constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_ret_periodo ON retenciones(periodo_id)",
    "CREATE INDEX IF NOT EXISTS idx_ret_benef ON retenciones(beneficiario_id)",
};

struct CatalogueRow {
    const char* codigo;
    const char* descripcion;
    double porcentaje_pnr;
    double porcentaje_pjd;
    int tiene_sustraendo;
};

constexpr CatalogueRow kCatalogue[] = {
    {"001", "Sueldos y Salarios", 0, 0, 0},
    {"002", "Honorarios Prof. No Mercantiles (PNR)", 3, 5, 1},
    {"003", "Honorarios Prof. No Mercantiles (PNNR)", 34, 0, 0},
    {"004", "Honorarios Prof. No Mercantiles (PJD)", 5, 5, 0},
    {"005", "Honorarios Prof. No Mercantiles (PJND)", 34, 0, 0},
    {"022", "Comisiones Mercantiles (PNR)", 3, 0, 1},
    {"046", "Arrendamiento Bienes Inmuebles (PNR)", 3, 0, 1},
    {"053", "Servicios contratados (PNR)", 1, 0, 1},
    {"055", "Servicios contratados (PJD)", 0, 2, 0},
    {"066", "Compra bienes muebles (PJD)", 0, 1, 0},
};

// --- Reading rows ----------------------------------------------------------------------------

// The value of a result column in its actual storage class.
Value column_value(const SQLite::Column& c) {
    switch (c.getType()) {
        case SQLITE_INTEGER:
            return std::int64_t{c.getInt64()};
        case SQLITE_FLOAT:
            return c.getDouble();
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The pointer first, then its length, as the engine requires.
            const char* p = static_cast<const char*>(c.getBlob());
            const auto n = static_cast<std::size_t>(c.getBytes());
            return p ? std::string(p, n) : std::string();
        }
        default:
            return std::monostate{};
    }
}

std::shared_ptr<const Record::Keys> column_keys(const SQLite::Statement& st) {
    auto keys = std::make_shared<Record::Keys>();
    const int n = st.getColumnCount();
    keys->reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) keys->emplace_back(st.getColumnName(i));
    return keys;
}

Record current_row(const SQLite::Statement& st, const std::shared_ptr<const Record::Keys>& keys) {
    Record r(keys);
    for (std::size_t i = 0; i < keys->size(); ++i)
        r.set_at(i, column_value(st.getColumn(static_cast<int>(i))));
    return r;
}

// Every row of a statement; all records share one list of column names.
std::vector<Record> read_all(SQLite::Statement& st) {
    auto keys = column_keys(st);
    std::vector<Record> rows;
    while (st.executeStep()) rows.push_back(current_row(st, keys));
    return rows;
}

// The first row of a statement, or an empty record.
Record read_one(SQLite::Statement& st) {
    if (!st.executeStep()) return Record{};
    return current_row(st, column_keys(st));
}

std::size_t column_index(const Record& r, std::string_view key) {
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r.key_at(i) == key) return i;
    throw std::out_of_range("El resultado no tiene la columna " + std::string(key));
}

// The engine's default ordering of two values: null, then numbers by value, then texts byte by
// byte.
int compare_values(const Value& a, const Value& b) {
    auto rank = [](const Value& v) {
        return std::holds_alternative<std::monostate>(v) ? 0
               : std::holds_alternative<std::string>(v)  ? 2
                                                         : 1;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 2) return std::get<std::string>(a).compare(std::get<std::string>(b));
    if (ra == 0) return 0;
    const auto* ia = std::get_if<std::int64_t>(&a);
    const auto* ib = std::get_if<std::int64_t>(&b);
    if (ia && ib) return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    const double da = ia ? static_cast<double>(*ia) : std::get<double>(a);
    const double db = ib ? static_cast<double>(*ib) : std::get<double>(b);
    return da < db ? -1 : da > db ? 1 : 0;
}

// Sort key of a listed line: the first bytes of its date text kept inline, so that most comparisons
// touch no record.
struct DateKey {
    char prefix[16];
    std::uint32_t length;  // of the date text, or UINT32_MAX when it is not a text
    std::uint32_t row;
    std::int64_t id;
};

std::vector<Record> sort_by_date_then_id(std::vector<Record> rows) {
    if (rows.size() < 2) return rows;
    const std::size_t fecha = column_index(rows.front(), "fecha_operacion");
    const std::size_t id = column_index(rows.front(), "id");
    constexpr auto kNotText = std::numeric_limits<std::uint32_t>::max();

    bool plain = true;  // every date a text and every id an integer
    std::vector<DateKey> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DateKey& k = keys[i];
        k.row = static_cast<std::uint32_t>(i);
        const auto* text = std::get_if<std::string>(&rows[i].value_at(fecha));
        const auto* num = std::get_if<std::int64_t>(&rows[i].value_at(id));
        plain = plain && text && num;
        k.id = num ? *num : 0;
        k.length =
            text ? static_cast<std::uint32_t>(std::min<std::size_t>(text->size(), kNotText - 1))
                 : kNotText;
        std::memset(k.prefix, 0, sizeof k.prefix);
        if (text) std::memcpy(k.prefix, text->data(), std::min(text->size(), sizeof k.prefix));
    }

    auto full = [&](const DateKey& a, const DateKey& b) {
        const Record& ra = rows[a.row];
        const Record& rb = rows[b.row];
        const int c = compare_values(ra.value_at(fecha), rb.value_at(fecha));
        return c != 0 ? c < 0 : compare_values(ra.value_at(id), rb.value_at(id)) < 0;
    };
    auto fast = [&](const DateKey& a, const DateKey& b) {
        if (a.length > sizeof a.prefix || b.length > sizeof b.prefix) return full(a, b);
        // Both texts are inline and zero-padded: bytes first, then the shorter text first.
        const int c = std::memcmp(a.prefix, b.prefix, sizeof a.prefix);
        if (c != 0) return c < 0;
        if (a.length != b.length) return a.length < b.length;
        return a.id < b.id;
    };
    if (plain)
        std::sort(keys.begin(), keys.end(), fast);
    else
        std::sort(keys.begin(), keys.end(), full);

    // Move the records into key order in place, one cycle of the permutation at a time.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].row == i) continue;
        Record held = std::move(rows[i]);
        std::size_t j = i;
        while (keys[j].row != i) {
            const std::size_t from = keys[j].row;
            rows[j] = std::move(rows[from]);
            keys[j].row = static_cast<std::uint32_t>(j);
            j = from;
        }
        rows[j] = std::move(held);
        keys[j].row = static_cast<std::uint32_t>(j);
    }
    return rows;
}

void bind_value(SQLite::Statement& st, int index, const Value& v) {
    if (auto p = std::get_if<std::int64_t>(&v))
        st.bind(index, static_cast<int64_t>(*p));
    else if (auto p = std::get_if<double>(&v))
        st.bind(index, *p);
    else if (auto p = std::get_if<std::string>(&v))
        st.bind(index, *p);
    else
        st.bind(index);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string quote_identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// A LIKE pattern that matches the text literally anywhere inside, with '\' as escape character.
std::string contains_pattern(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

std::size_t utf8_length(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string format_tm(const std::tm& t, const char* pattern) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return buf;
}

// Carries the access and modification times (nanoseconds included) and permission bits of a file.
void copy_times_and_permissions(const struct stat& src, const fs::path& dst) {
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0)
        throw fs::filesystem_error("No se pudieron copiar las fechas del archivo", dst,
                                   std::error_code(errno, std::generic_category()));
    fs::permissions(dst, static_cast<fs::perms>(src.st_mode & 07777), fs::perm_options::replace);
}

}  // namespace

// --- Location, clock, connections --------------------------------------------------------------

fs::path _base_dir() {
    const fs::path& dir = base_dir_override();
    if (!dir.empty()) return dir;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path();
    return exe.parent_path();
}

void set_base_dir(const fs::path& dir) { base_dir_override() = dir; }

void keep_freed_memory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
}

std::tm local_now() {
    if (const auto& clock = clock_override()) return clock();
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

void set_clock(std::function<std::tm()> clock) { clock_override() = std::move(clock); }

std::string timestamp_now() { return format_tm(local_now(), "%04d-%02d-%02d %02d:%02d:%02d"); }

std::string get_db_path() { return (_base_dir() / DB_NAME).string(); }

std::unique_ptr<SQLite::Database> get_connection() {
    // A connection never leaves the thread that opened it, so the engine's own locking is not
    // needed.
    auto db = std::make_unique<SQLite::Database>(
        get_db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
        kBusyTimeoutMs);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA foreign_keys=ON");
    db->exec("PRAGMA cache_size=-65536");
    return db;
}

void init_db() {
    auto db = get_connection();
    SQLite::Transaction tx(*db);
    for (const char* sql : kCreateTables) db->exec(sql);

    SQLite::Statement count(*db, "SELECT COUNT(*) FROM configuracion");
    count.executeStep();
    if (count.getColumn(0).getInt64() == 0) {
        SQLite::Statement seed(
            *db,
            "INSERT INTO configuracion (id, rif_agente, nombre_agente, valor_ut, factor_minimo, "
            "ruta_salida_xml, prefijo_factura_medicos) VALUES (?, ?, ?, ?, ?, ?, ?)");
        seed.bind(1, static_cast<int64_t>(1));
        seed.bind(2, "J000000000");
        seed.bind(3, "FUNDACION ZARVELIA");
        seed.bind(4, 43.00);
        seed.bind(5, 83.3333);
        seed.bind(6, "");
        seed.bind(7, "");
        seed.exec();
    }

    for (const char* sql : kCreateIndexes) db->exec(sql);

    SQLite::Statement ins(*db, "INSERT OR IGNORE INTO codigos_concepto VALUES (?, ?, ?, ?, ?)");
    for (const CatalogueRow& row : kCatalogue) {
        ins.bind(1, row.codigo);
        ins.bind(2, row.descripcion);
        ins.bind(3, row.porcentaje_pnr);
        ins.bind(4, row.porcentaje_pjd);
        ins.bind(5, row.tiene_sustraendo);
        ins.exec();
        ins.reset();
    }
    tx.commit();
}

std::string texto_error(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = s->getErrorCode() & 0xff;  // primary code of an extended one
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return "La base de datos esta ocupada por otro programa (quizas otra copia de este "
                   "programa). Espere unos segundos y vuelva a intentarlo.";
    }
    return e.what();
}

void backup_db() {
    const fs::path db_path = get_db_path();
    if (!fs::exists(db_path)) return;

    // Another program may keep the file open in WAL mode; fold the log into the main file first so
    // that the copy holds every committed change.
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
        SQLite::Statement ck(db, "PRAGMA wal_checkpoint(FULL)");
        if (ck.executeStep()) {
            const bool busy = ck.getColumn(0).getInt64() != 0;
            const auto log = ck.getColumn(1).getInt64();
            const auto done = ck.getColumn(2).getInt64();
            if (busy || done < log)
                throw std::runtime_error(
                    "No se pudo hacer la copia de seguridad: la base de datos esta ocupada por "
                    "otro programa");
        }
    }

    struct stat src {};
    if (::stat(db_path.c_str(), &src) != 0)
        throw fs::filesystem_error("No se pudo leer el archivo de la base de datos", db_path,
                                   std::error_code(errno, std::generic_category()));
    const fs::path folder = db_path.parent_path();
    const std::string stamp = format_tm(local_now(), "%04d%02d%02d_%02d%02d%02d");
    const fs::path target = folder / (std::string(BACKUP_PREFIX) + stamp + ".db");
    // Copy under a name outside the rotation, then rename: a copy cut short (a full disk, the
    // program killed) never stands under a backup's name nor pushes a good backup out.
    const fs::path partial = folder / (".quorvi_backup_" + stamp + ".partial");
    try {
        fs::copy_file(db_path, partial, fs::copy_options::overwrite_existing);
        copy_times_and_permissions(src, partial);
        fs::rename(partial, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw;
    }

    std::vector<std::string> names;
    const std::string_view prefix = BACKUP_PREFIX;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(std::move(name));
    }
    // std::string compares as unsigned bytes: the order of character codes.
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + BACKUPS_KEPT < names.size(); ++i) fs::remove(folder / names[i]);
}

// --- Configuration, periods, beneficiaries -------------------------------------------------------

ConfigRecord get_config() {
    auto db = get_connection();
    SQLite::Statement st(*db, "SELECT * FROM configuracion WHERE id = ?");
    st.bind(1, static_cast<int64_t>(1));
    return read_one(st);
}

void update_config(const std::vector<std::pair<std::string, Value>>& kw) {
    auto db = get_connection();

    // Only names that are columns of the table ever reach the statement text.
    std::vector<std::string> columns;
    {
        SQLite::Statement info(*db, "SELECT name FROM pragma_table_info('configuracion')");
        while (info.executeStep()) columns.emplace_back(info.getColumn(0).getString());
    }
    std::string sql = "UPDATE configuracion SET ";
    for (const auto& entry : kw) {
        const std::string& name = entry.first;  // clang 14 cannot capture a structured binding
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const std::string& c) { return ascii_iequals(c, name); });
        if (it == columns.end())
            throw std::invalid_argument("La configuracion no tiene la columna '" + name + "'");
        sql += quote_identifier(*it) + " = ?, ";
    }
    sql += "updated_at = ? WHERE id = ?";

    SQLite::Transaction tx(*db);
    SQLite::Statement st(*db, sql);
    int index = 1;
    for (const auto& entry : kw) bind_value(st, index++, entry.second);
    st.bind(index++, timestamp_now());
    st.bind(index, static_cast<int64_t>(1));
    st.exec();
    tx.commit();
}

PeriodRecord get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                   std::optional<double> valor_ut) {
    const std::string key = periodo_key(anio, mes);
    auto db = get_connection();
    auto read = [&]() {
        SQLite::Statement st(*db, "SELECT * FROM periodos WHERE periodo = ?");
        st.bind(1, key);
        return read_one(st);
    };
    if (Record found = read(); !found.empty()) return found;

    double ut = 43.0;
    if (valor_ut) {
        ut = *valor_ut;
    } else {
        ConfigRecord cfg = get_config();
        if (!cfg.is_null("valor_ut")) ut = cfg.get_double("valor_ut", 43.0);
    }

    SQLite::Transaction tx(*db);
    SQLite::Statement ins(
        *db, "INSERT INTO periodos (periodo, anio, mes, valor_ut) VALUES (?, ?, ?, ?)");
    ins.bind(1, key);
    ins.bind(2, static_cast<int64_t>(anio));
    ins.bind(3, static_cast<int64_t>(mes));
    ins.bind(4, ut);
    ins.exec();
    tx.commit();
    return read();
}

std::vector<PeriodRecord> get_all_periodos() {
    auto db = get_connection();
    SQLite::Statement st(*db, "SELECT * FROM periodos ORDER BY periodo DESC");
    return read_all(st);
}

BeneficiaryRecord get_or_create_beneficiario(const std::string& rif, const std::string& nombre,
                                             const std::string& tipo, const std::string& cat) {
    const std::string key = normalizar_rif(rif);
    auto db = get_connection();
    auto read = [&]() {
        SQLite::Statement st(*db, "SELECT * FROM beneficiarios WHERE rif = ?");
        st.bind(1, key);
        return read_one(st);
    };
    if (Record found = read(); !found.empty()) return found;

    SQLite::Transaction tx(*db);
    SQLite::Statement ins(
        *db,
        "INSERT INTO beneficiarios (rif, nombre, tipo_persona, categoria) VALUES (?, ?, ?, ?)");
    ins.bind(1, key);
    ins.bind(2, upper(trim(nombre)));
    ins.bind(3, tipo);
    ins.bind(4, cat);
    ins.exec();
    tx.commit();
    return read();
}

std::optional<BeneficiaryRecord> find_beneficiario_by_name(const std::string& nombre) {
    auto db = get_connection();
    SQLite::Statement st(
        *db, "SELECT * FROM beneficiarios WHERE nombre LIKE ? ESCAPE '\\' ORDER BY id LIMIT 1");
    st.bind(1, contains_pattern(upper(trim(nombre))));
    Record r = read_one(st);
    if (r.empty()) return std::nullopt;
    return r;
}

std::vector<BeneficiaryRecord> get_all_beneficiarios(bool activos) {
    auto db = get_connection();
    SQLite::Statement st(
        *db, activos ? "SELECT * FROM beneficiarios WHERE activo = 1 ORDER BY nombre, id"
                     : "SELECT * FROM beneficiarios ORDER BY nombre, id");
    return read_all(st);
}

// --- Withholding lines ---------------------------------------------------------------------------

void insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id, const std::string& fac,
                        const std::string& ctrl, const std::string& fecha, const std::string& cod,
                        double monto, double pct, double ret, double sust,
                        const std::string& origen) {
    insertar_retenciones_batch(
        {BatchEntry{periodo_id, benef_id, fac, ctrl, fecha, cod, monto, pct, ret, sust, origen}});
}

void insertar_retenciones_batch(const std::vector<BatchEntry>& registros) {
    if (registros.empty()) return;
    auto db = get_connection();
    SQLite::Transaction tx(*db);
    SQLite::Statement st(
        *db,
        "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, numero_control, "
        "fecha_operacion, codigo_concepto, monto_operacion, porcentaje_retencion, monto_retenido, "
        "sustraendo, origen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const BatchEntry& e : registros) {
        st.bind(1, static_cast<int64_t>(e.periodo_id));
        st.bind(2, static_cast<int64_t>(e.beneficiario_id));
        // The entry outlives the step, so its texts need no copy.
        st.bindNoCopy(3, e.numero_factura);
        st.bindNoCopy(4, e.numero_control);
        st.bindNoCopy(5, e.fecha_operacion);
        st.bindNoCopy(6, e.codigo_concepto);
        st.bind(7, e.monto_operacion);
        st.bind(8, e.porcentaje_retencion);
        st.bind(9, e.monto_retenido);
        st.bind(10, e.sustraendo);
        st.bindNoCopy(11, e.origen);
        st.exec();
        st.reset();
    }
    tx.commit();
}

std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id, bool solo_sel) {
    std::vector<Record> rows;
    {
        auto db = get_connection();
        SQLite::Statement st(
            *db, solo_sel ? "SELECT r.*, b.rif, b.nombre, b.tipo_persona FROM retenciones r "
                            "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                            "WHERE r.periodo_id = ? AND r.seleccionado = 1"
                          : "SELECT r.*, b.rif, b.nombre, b.tipo_persona FROM retenciones r "
                            "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                            "WHERE r.periodo_id = ?");
        st.bind(1, static_cast<int64_t>(periodo_id));
        rows = read_all(st);
    }

    // Ordered here rather than by the engine, whose sorter would copy every column of every row;
    // the order is the same: the date text byte by byte, then the id.
    return sort_by_date_then_id(std::move(rows));
}

void eliminar_retenciones_periodo(std::int64_t pid) {
    auto db = get_connection();
    SQLite::Transaction tx(*db);
    SQLite::Statement st(*db, "DELETE FROM retenciones WHERE periodo_id = ?");
    st.bind(1, static_cast<int64_t>(pid));
    st.exec();
    tx.commit();
}

void toggle_seleccion(std::int64_t rid, bool val) {
    auto db = get_connection();
    SQLite::Transaction tx(*db);
    SQLite::Statement st(*db, "UPDATE retenciones SET seleccionado = ? WHERE id = ?");
    st.bind(1, val ? 1 : 0);
    st.bind(2, static_cast<int64_t>(rid));
    st.exec();
    tx.commit();
}

void seleccionar_todos(std::int64_t pid, bool val) {
    auto db = get_connection();
    SQLite::Transaction tx(*db);
    SQLite::Statement st(*db, "UPDATE retenciones SET seleccionado = ? WHERE periodo_id = ?");
    st.bind(1, val ? 1 : 0);
    st.bind(2, static_cast<int64_t>(pid));
    st.exec();
    tx.commit();
}

// --- Summaries and history -----------------------------------------------------------------------

PeriodSummary get_resumen_periodo(std::int64_t pid) {
    auto db = get_connection();
    SQLite::Statement st(
        *db,
        "SELECT COUNT(*) AS total_reg, COALESCE(SUM(monto_operacion), 0.0) AS total_monto, "
        "COALESCE(SUM(monto_retenido), 0.0) AS total_ret, "
        "COUNT(DISTINCT beneficiario_id) AS total_benef "
        "FROM retenciones WHERE periodo_id = ?");
    st.bind(1, static_cast<int64_t>(pid));
    return read_one(st);
}

// The lines are grouped first and the few groups joined with the catalogue afterwards, so the join
// runs once per code instead of once per line.
std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid) {
    auto db = get_connection();
    SQLite::Statement st(
        *db,
        "SELECT g.codigo_concepto AS codigo_concepto, c.descripcion AS descripcion, "
        "g.cantidad AS cantidad, g.total_monto AS total_monto, g.total_ret AS total_ret "
        "FROM (SELECT codigo_concepto, COUNT(*) AS cantidad, "
        "COALESCE(SUM(monto_operacion), 0.0) AS total_monto, "
        "COALESCE(SUM(monto_retenido), 0.0) AS total_ret "
        "FROM retenciones WHERE periodo_id = ? GROUP BY codigo_concepto) g "
        "LEFT JOIN codigos_concepto c ON c.codigo = g.codigo_concepto "
        "ORDER BY g.codigo_concepto");
    st.bind(1, static_cast<int64_t>(pid));
    return read_all(st);
}

std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid) {
    // A period has as many groups as beneficiaries, often thousands: the engine would sort every
    // line to group them, so the lines are totalled here in one pass over the period instead.
    struct Group {
        std::int64_t id;
        std::int64_t cantidad = 0;
        double total_monto = 0;
        double total_ret = 0;
        Value rif{}, nombre{};
    };
    std::vector<Group> groups;
    {
        auto db = get_connection();
        // Ids are small consecutive numbers: a plain table finds a group faster than a hash map,
        // which remains for ids out of its range.
        constexpr std::int64_t kDenseIds = 1 << 22;
        std::vector<std::uint32_t> dense;
        std::unordered_map<std::int64_t, std::uint32_t> sparse;
        constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
        auto slot = [&](std::int64_t id) -> std::uint32_t& {
            if (id < 0 || id >= kDenseIds) return sparse.try_emplace(id, kNone).first->second;
            if (static_cast<std::size_t>(id) >= dense.size())
                dense.resize(
                    std::max<std::size_t>(static_cast<std::size_t>(id) + 1, dense.size() * 2),
                    kNone);
            return dense[static_cast<std::size_t>(id)];
        };
        SQLite::Statement lines(
            *db,
            "SELECT beneficiario_id, monto_operacion, monto_retenido FROM retenciones "
            "WHERE periodo_id = ? ORDER BY id");
        lines.bind(1, static_cast<int64_t>(pid));
        while (lines.executeStep()) {
            const std::int64_t id = lines.getColumn(0).getInt64();
            std::uint32_t& at = slot(id);
            if (at == kNone) {
                at = static_cast<std::uint32_t>(groups.size());
                groups.push_back(Group{id});
            }
            Group& g = groups[at];
            ++g.cantidad;
            g.total_monto += lines.getColumn(1).getDouble();
            g.total_ret += lines.getColumn(2).getDouble();
        }

        // Inner join: a group whose beneficiary is missing is left out.
        SQLite::Statement benef(*db, "SELECT rif, nombre FROM beneficiarios WHERE id = ?");
        std::erase_if(groups, [&](Group& g) {
            benef.bind(1, static_cast<int64_t>(g.id));
            const bool found = benef.executeStep();
            if (found) {
                g.rif = column_value(benef.getColumn(0));
                g.nombre = column_value(benef.getColumn(1));
            }
            benef.reset();
            return !found;
        });
    }

    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.total_monto != b.total_monto ? a.total_monto > b.total_monto : a.id < b.id;
    });
    static const auto keys = std::make_shared<const Record::Keys>(
        Record::Keys{"rif", "nombre", "cantidad", "total_monto", "total_ret"});
    std::vector<BeneficiarySummary> out;
    out.reserve(groups.size());
    for (Group& g : groups) {
        Record r(keys);
        r.set_at(0, std::move(g.rif));
        r.set_at(1, std::move(g.nombre));
        r.set_at(2, g.cantidad);
        r.set_at(3, g.total_monto);
        r.set_at(4, g.total_ret);
        out.push_back(std::move(r));
    }
    return out;
}

void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                   std::int64_t nreg, double tmonto, double tret) {
    auto db = get_connection();
    SQLite::Transaction tx(*db);
    SQLite::Statement st(
        *db,
        "INSERT INTO xml_generados (periodo_id, fecha_generacion, nombre_archivo, ruta_archivo, "
        "total_registros, total_monto_operacion, total_monto_retenido) "
        "VALUES (?, datetime('now','localtime'), ?, ?, ?, ?, ?)");
    st.bind(1, static_cast<int64_t>(pid));
    st.bind(2, nombre);
    st.bind(3, ruta);
    st.bind(4, static_cast<int64_t>(nreg));
    st.bind(5, tmonto);
    st.bind(6, tret);
    st.exec();
    tx.commit();
}

std::vector<XmlHistoryRecord> get_historial_xml(std::optional<std::int64_t> pid) {
    const bool filtered = pid && *pid != 0;
    auto db = get_connection();
    SQLite::Statement st(*db, filtered
                                  ? "SELECT x.*, p.periodo FROM xml_generados x "
                                    "JOIN periodos p ON p.id = x.periodo_id WHERE x.periodo_id = ? "
                                    "ORDER BY x.fecha_generacion DESC, x.id DESC"
                                  : "SELECT x.*, p.periodo FROM xml_generados x "
                                    "JOIN periodos p ON p.id = x.periodo_id "
                                    "ORDER BY x.fecha_generacion DESC, x.id DESC");
    if (filtered) st.bind(1, static_cast<int64_t>(*pid));
    return read_all(st);
}

// --- Concept catalogue ---------------------------------------------------------------------------

bool codigo_tiene_sustraendo(const Value& codigo) {
    std::string code = value_text(codigo);
    const std::size_t len = utf8_length(code);
    if (len < 3) code.insert(0, 3 - len, '0');

    auto db = get_connection();
    SQLite::Statement st(*db, "SELECT tiene_sustraendo FROM codigos_concepto WHERE codigo = ?");
    st.bind(1, code);
    if (!st.executeStep()) return false;
    const SQLite::Column c = st.getColumn(0);
    switch (c.getType()) {
        case SQLITE_INTEGER:
            return c.getInt64() != 0;
        case SQLITE_NULL:
            return false;
        default:
            return c.getDouble() != 0.0;
    }
}

}  // namespace quorvi
