#include "database/line_table.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/rows.h"

namespace quorvi {

namespace {

// One statement per batch rather than one per line or per few lines: a statement that writes
// several rows keeps a journal of the pages it changes so that it can be undone alone, and that
// journal is written again by every statement. A single INSERT ... SELECT journals each page once,
// and pays the statement's own start and the AUTOINCREMENT counter once.
constexpr const char* kModule = "quorvi_lineas";

struct Source {
    std::size_t n;
    const LineAt* line;
};

struct Table {
    sqlite3_vtab base{};
    const Source* source = nullptr;
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    const Source* source = nullptr;
    std::size_t row = 0;
    const BatchEntry* entry = nullptr;
    std::int64_t benef = 0;

    void load() {
        if (row >= source->n) return;
        const auto [e, b] = (*source->line)(row);
        entry = &e;
        benef = b;
    }
};

enum Column {
    kPeriodo,
    kBenef,
    kFactura,
    kControl,
    kFecha,
    kCodigo,
    kMonto,
    kPorcentaje,
    kRetenido,
    kSustraendo,
    kOrigen
};

int x_connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(
        db,
        "CREATE TABLE x(periodo_id, beneficiario_id, numero_factura, numero_control, "
        "fecha_operacion, codigo_concepto, monto_operacion, porcentaje_retencion, monto_retenido, "
        "sustraendo, origen)");
    if (rc != SQLITE_OK) return rc;
    auto* t = new Table;
    t->source = static_cast<const Source*>(aux);
    *out = &t->base;
    return SQLITE_OK;
}

int x_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
    info->estimatedCost = 1.0;
    return SQLITE_OK;
}

int x_disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<Table*>(vtab);
    return SQLITE_OK;
}

int x_open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* c = new Cursor;
    c->source = reinterpret_cast<Table*>(vtab)->source;
    *out = &c->base;
    return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<Cursor*>(cur);
    return SQLITE_OK;
}

// The callbacks report a failure of the caller's line function as an error of the statement
// instead of letting an exception cross the engine.
template <class F>
int guarded(sqlite3_vtab_cursor* cur, F&& f) {
    try {
        f(*reinterpret_cast<Cursor*>(cur));
        return SQLITE_OK;
    } catch (const std::exception& e) {
        sqlite3_free(cur->pVtab->zErrMsg);
        cur->pVtab->zErrMsg = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
}

int x_filter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
    return guarded(cur, [](Cursor& c) {
        c.row = 0;
        c.load();
    });
}

int x_next(sqlite3_vtab_cursor* cur) {
    return guarded(cur, [](Cursor& c) {
        ++c.row;
        c.load();
    });
}

int x_eof(sqlite3_vtab_cursor* cur) {
    const auto* c = reinterpret_cast<Cursor*>(cur);
    return c->row >= c->source->n;
}

void text(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
}

int x_column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int column) {
    const auto* c = reinterpret_cast<Cursor*>(cur);
    const BatchEntry& e = *c->entry;
    switch (column) {
        case kPeriodo:
            sqlite3_result_int64(ctx, e.periodo_id);
            break;
        case kBenef:
            sqlite3_result_int64(ctx, c->benef);
            break;
        case kFactura:
            text(ctx, e.numero_factura);
            break;
        case kControl:
            text(ctx, e.numero_control);
            break;
        case kFecha:
            text(ctx, e.fecha_operacion);
            break;
        case kCodigo:
            text(ctx, e.codigo_concepto);
            break;
        case kMonto:
            sqlite3_result_double(ctx, e.monto_operacion);
            break;
        case kPorcentaje:
            sqlite3_result_double(ctx, e.porcentaje_retencion);
            break;
        case kRetenido:
            sqlite3_result_double(ctx, e.monto_retenido);
            break;
        case kSustraendo:
            sqlite3_result_double(ctx, e.sustraendo);
            break;
        default:
            text(ctx, e.origen);
            break;
    }
    return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<Cursor*>(cur)->row);
    return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists under the module's name while it is registered.
const sqlite3_module kLinesModule = {
    0,             // iVersion
    nullptr,       // xCreate
    x_connect,     // xConnect
    x_best_index,  // xBestIndex
    x_disconnect,  // xDisconnect
    nullptr,       // xDestroy
    x_open,        // xOpen
    x_close,       // xClose
    x_filter,      // xFilter
    x_next,        // xNext
    x_eof,         // xEof
    x_column,      // xColumn
    x_rowid,       // xRowid
    nullptr,       // xUpdate
    nullptr,       // xBegin
    nullptr,       // xSync
    nullptr,       // xCommit
    nullptr,       // xRollback
    nullptr,       // xFindFunction
    nullptr,       // xRename
    nullptr,       // xSavepoint
    nullptr,       // xRelease
    nullptr,       // xRollbackTo
    nullptr,       // xShadowName
};

// The module lives only as long as its source: it is dropped from the connection on the way out.
class Registration {
public:
    Registration(sqlite3* db, const Source& source) : db_(db) {
        const int rc = sqlite3_create_module_v2(db, kModule, &kLinesModule,
                                                const_cast<Source*>(&source), nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db, rc);
    }
    ~Registration() { sqlite3_create_module_v2(db_, kModule, nullptr, nullptr, nullptr); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    sqlite3* db_;
};

// Throws the engine's own foreign-key error unless every id is a row of the table. The ids are
// sorted and distinct. A dense run of ids is checked by reading the table's ids over its range
// once; scattered ones are looked up one by one.
void expect_rows(SQLite::Database& db, const char* table, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    const std::int64_t lo = ids.front(), hi = ids.back();
    const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    bool all = true;
    if (ids.size() > 64 && span / 8 < ids.size()) {
        RawStatement st(
            db, (std::string("SELECT id FROM ") + table + " WHERE id BETWEEN ? AND ? ORDER BY id")
                    .c_str());
        st.bind(1, lo);
        st.bind(2, hi);
        std::size_t i = 0;
        while (i < ids.size() && st.step()) {
            const std::int64_t id = sqlite3_column_int64(st.get(), 0);
            if (id == ids[i])
                ++i;
            else if (id > ids[i])
                break;
        }
        all = i == ids.size();
    } else {
        RawStatement st(db, (std::string("SELECT 1 FROM ") + table + " WHERE id = ?").c_str());
        for (const std::int64_t id : ids) {
            st.bind(1, id);
            all = st.step();
            sqlite3_reset(st.get());
            if (!all) break;
        }
    }
    if (!all)
        throw SQLite::Exception("FOREIGN KEY constraint failed", SQLITE_CONSTRAINT_FOREIGNKEY);
}

std::vector<std::int64_t> sorted_distinct(std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

void insert_lines(SQLite::Database& db, std::size_t n, const LineAt& line) {
    if (n == 0) return;
    // Every line's period and beneficiary must exist. The engine would check each line by opening
    // both tables again; here each distinct id is checked once, with the engine's error.
    {
        std::vector<std::int64_t> periods, benefs;
        periods.reserve(n);
        benefs.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto [e, b] = line(i);
            periods.push_back(e.periodo_id);
            benefs.push_back(b);
        }
        expect_rows(db, "periodos", sorted_distinct(std::move(periods)));
        expect_rows(db, "beneficiarios", sorted_distinct(std::move(benefs)));
    }
    const Source source{n, &line};
    const Registration registration(db.getHandle(), source);
    // The time of storing is the statement's own, taken once rather than by the column's default
    // for every line (the same value: 'now' is fixed for the length of a statement).
    db.exec(
        "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, numero_control, "
        "fecha_operacion, codigo_concepto, monto_operacion, porcentaje_retencion, monto_retenido, "
        "sustraendo, origen, created_at) "
        "SELECT periodo_id, beneficiario_id, numero_factura, numero_control, fecha_operacion, "
        "codigo_concepto, monto_operacion, porcentaje_retencion, monto_retenido, sustraendo, "
        "origen, (SELECT datetime('now', 'localtime')) FROM quorvi_lineas");
}

}  // namespace quorvi
