#include "database/summaries.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database/rows.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// COUNT(DISTINCT x) as an aggregate of our own: the engine's keeps every value in a temporary
// b-tree, one insertion per line; here small ids are marked in a bitmap. Values compare as the
// engine compares them: an integer and a real of the same value are one, texts and blobs by their
// bytes; null is not counted.
class Distinct {
public:
    void add(sqlite3_value* v) {
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                add_int(sqlite3_value_int64(v));
                break;
            case SQLITE_FLOAT: {
                const double d = sqlite3_value_double(v);
                if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
                    static_cast<double>(static_cast<std::int64_t>(d)) == d)
                    add_int(static_cast<std::int64_t>(d));
                else
                    count_ += reals_.insert(d).second;
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const bool text = sqlite3_value_type(v) == SQLITE_TEXT;
                const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
                std::string bytes(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
                count_ += (text ? texts_ : blobs_).insert(std::move(bytes)).second;
                break;
            }
            default:
                break;
        }
    }
    std::int64_t count() const { return count_; }

private:
    static constexpr std::int64_t kDense = 1 << 24;

    void add_int(std::int64_t i) {
        if (i >= 0 && i < kDense) {
            const auto at = static_cast<std::size_t>(i);
            if (at >= dense_.size()) dense_.resize(std::max(at + 1, dense_.size() * 2));
            if (!dense_[at]) {
                dense_[at] = true;
                ++count_;
            }
        } else {
            count_ += ints_.insert(i).second;
        }
    }

    std::int64_t count_ = 0;
    std::vector<bool> dense_;
    std::unordered_set<std::int64_t> ints_;
    std::unordered_set<double> reals_;
    std::unordered_set<std::string> texts_, blobs_;
};

// The object an aggregate keeps from one step to the next, made at the first; null, with the
// result "out of memory", when it cannot be.
template <class T>
T* aggregate_state(sqlite3_context* ctx) {
    auto** slot = static_cast<T**>(sqlite3_aggregate_context(ctx, sizeof(T*)));
    if (slot && !*slot) *slot = new (std::nothrow) T;
    if (slot && *slot) return *slot;
    sqlite3_result_error_nomem(ctx);
    return nullptr;
}

// The same object at the end, handed over; null when no step ran.
template <class T>
std::unique_ptr<T> aggregate_end(sqlite3_context* ctx) {
    auto** slot = static_cast<T**>(sqlite3_aggregate_context(ctx, 0));
    return std::unique_ptr<T>(slot ? *slot : nullptr);
}

void register_aggregate(SQLite::Database& db, const char* name,
                        void (*step)(sqlite3_context*, int, sqlite3_value**),
                        void (*final)(sqlite3_context*)) {
    const int rc =
        sqlite3_create_function_v2(db.getHandle(), name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, nullptr, step, final, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
}

void distinct_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Distinct* d = aggregate_state<Distinct>(ctx);
    if (!d) return;
    try {
        d->add(argv[0]);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

void distinct_final(sqlite3_context* ctx) {
    const auto d = aggregate_end<Distinct>(ctx);
    sqlite3_result_int64(ctx, d ? d->count() : 0);
}

// Adds a column's value to a total: a null does not count, and any other value counts as the
// number the engine's SUM would take it for.
void add_value(SumaCentimos& total, sqlite3_value* v) {
    if (sqlite3_value_numeric_type(v) == SQLITE_NULL) return;
    total.add(sqlite3_value_double(v));
}

// quorvi_suma(x): the total of a column as every total of the program is made (SumaCentimos); 0.0
// without lines, as COALESCE(SUM(x), 0.0) gives.
void suma_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (SumaCentimos* s = aggregate_state<SumaCentimos>(ctx)) add_value(*s, argv[0]);
}

void suma_final(sqlite3_context* ctx) {
    const auto s = aggregate_end<SumaCentimos>(ctx);
    sqlite3_result_double(ctx, s ? s->total() : 0.0);
}

// The aggregates of our own, on a connection that reads summaries.
void register_aggregates(SQLite::Database& db) {
    register_aggregate(db, "quorvi_distintos", distinct_step, distinct_final);
    register_aggregate(db, "quorvi_suma", suma_step, suma_final);
}

// The engine's order of two values: null, then numbers by value, then texts byte by byte.
bool value_less(const Value& a, const Value& b) {
    auto rank = [](const Value& v) {
        return std::holds_alternative<std::monostate>(v) ? 0
               : std::holds_alternative<std::string>(v)  ? 2
                                                         : 1;
    };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (const auto* s = std::get_if<std::string>(&a)) return *s < std::get<std::string>(b);
    auto number = [](const Value& v) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<long double>(*i);
        if (const auto* d = std::get_if<double>(&v)) return static_cast<long double>(*d);
        return 0.0L;
    };
    return number(a) < number(b);
}

}  // namespace

// The selection condition is one of two fixed statement texts: a bound flag tested on every line
// would cost a comparison and the decoding of seleccionado for each.
PeriodSummary SqliteStorage::get_resumen_periodo(std::int64_t pid, bool solo_sel) {
    auto db = get_connection();
    register_aggregates(*db);
    return query_one(*db,
                     solo_sel ? "SELECT COUNT(*) AS total_reg, "
                                "quorvi_suma(monto_operacion) AS total_monto, "
                                "quorvi_suma(monto_retenido) AS total_ret, "
                                "quorvi_distintos(beneficiario_id) AS total_benef "
                                "FROM retenciones WHERE periodo_id = ? AND seleccionado = 1"
                              : "SELECT COUNT(*) AS total_reg, "
                                "quorvi_suma(monto_operacion) AS total_monto, "
                                "quorvi_suma(monto_retenido) AS total_ret, "
                                "quorvi_distintos(beneficiario_id) AS total_benef "
                                "FROM retenciones WHERE periodo_id = ?",
                     pid);
}

PeriodSummary get_resumen_periodo(std::int64_t pid, bool solo_sel) {
    return storage()->get_resumen_periodo(pid, solo_sel);
}

ResumenesPeriodo get_resumenes_periodo(std::int64_t pid) {
    return storage()->get_resumenes_periodo(pid);
}

std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid, bool solo_sel) {
    return storage()->get_resumen_por_concepto(pid, solo_sel);
}

std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid, bool solo_sel) {
    return storage()->get_resumen_por_beneficiario(pid, solo_sel);
}

void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                   std::int64_t nreg, double tmonto, double tret) {
    storage()->registrar_xml(pid, nombre, ruta, nreg, tmonto, tret);
}

std::vector<XmlHistoryRecord> get_historial_xml(std::optional<std::int64_t> pid) {
    return storage()->get_historial_xml(pid);
}

ResumenesPeriodo SqliteStorage::get_resumenes_periodo(std::int64_t pid) {
    auto db = get_connection();
    register_aggregates(*db);
    // One pass over the lines: the selected lines' totals take only the values of lines with
    // seleccionado = 1, as the condition of get_resumen_periodo's query selects them.
    const Record both = query_one(
        *db,
        "SELECT COUNT(*) AS total_reg, quorvi_suma(monto_operacion) AS total_monto, "
        "quorvi_suma(monto_retenido) AS total_ret, quorvi_distintos(beneficiario_id) AS "
        "total_benef, "
        "COUNT(CASE WHEN seleccionado = 1 THEN 1 END) AS sel_reg, "
        "quorvi_suma(CASE WHEN seleccionado = 1 THEN monto_operacion END) AS sel_monto, "
        "quorvi_suma(CASE WHEN seleccionado = 1 THEN monto_retenido END) AS sel_ret, "
        "quorvi_distintos(CASE WHEN seleccionado = 1 THEN beneficiario_id END) AS sel_benef "
        "FROM retenciones WHERE periodo_id = ?",
        pid);
    ResumenesPeriodo out;
    const char* const names[] = {"total_reg", "total_monto", "total_ret", "total_benef"};
    for (std::size_t i = 0; i < 4; ++i) {
        out.todas.set(names[i], both.value_at(i));
        out.seleccionadas.set(names[i], both.value_at(i + 4));
    }
    return out;
}

// The engine would sort every line to group them by code. The few groups are gathered here in one
// pass over the lines; then each code's description.
std::vector<ConceptSummary> SqliteStorage::get_resumen_por_concepto(std::int64_t pid,
                                                                    bool solo_sel) {
    struct Group {
        std::int64_t cantidad = 0;
        SumaCentimos monto, ret;
    };
    auto less = [](const Value& a, const Value& b) { return value_less(a, b); };
    std::map<Value, Group, decltype(less)> groups(less);
    auto db = get_connection();
    SQLite::Transaction snapshot(*db);  // the lines and the descriptions in one snapshot
    {
        RawStatement lines(*db, solo_sel
                                    ? "SELECT codigo_concepto, monto_operacion, monto_retenido "
                                      "FROM retenciones WHERE periodo_id = ? "
                                      "AND seleccionado = 1 ORDER BY id"
                                    : "SELECT codigo_concepto, monto_operacion, monto_retenido "
                                      "FROM retenciones WHERE periodo_id = ? ORDER BY id");
        lines.bind(1, pid);
        sqlite3_stmt* st = lines.get();
        // A period has a handful of codes: a code written as text is found among those seen by
        // its bytes, without making a text value for every line.
        std::vector<std::pair<std::string, Group*>> seen;
        auto group_of = [&]() -> Group& {
            if (sqlite3_column_type(st, 0) != SQLITE_TEXT) return groups[column_value(st, 0)];
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const std::string_view code(p, static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
            for (const auto& [text, g] : seen)
                if (text == code) return *g;
            Group& g = groups[Value(std::string(code))];
            if (seen.size() < 64) seen.emplace_back(std::string(code), &g);  // the rest by the map
            return g;
        };
        while (lines.step()) {
            Group& g = group_of();
            ++g.cantidad;
            add_value(g.monto, sqlite3_column_value(st, 1));
            add_value(g.ret, sqlite3_column_value(st, 2));
        }
    }

    static const auto keys = std::make_shared<const Record::Keys>(
        Record::Keys{"codigo_concepto", "descripcion", "cantidad", "total_monto", "total_ret"});
    SQLite::Statement desc(*db, "SELECT descripcion FROM codigos_concepto WHERE codigo = ?");
    std::vector<ConceptSummary> out;
    out.reserve(groups.size());
    for (const auto& [code, g] : groups) {
        Record r(keys);
        bind_value(desc, 1, code);
        if (desc.executeStep()) r.set_at(1, column_value(desc.getColumn(0)));
        desc.reset();
        r.set_at(0, code);
        r.set_at(2, g.cantidad);
        r.set_at(3, g.monto.total());
        r.set_at(4, g.ret.total());
        out.push_back(std::move(r));
    }
    snapshot.commit();
    return out;
}

std::vector<BeneficiarySummary> SqliteStorage::get_resumen_por_beneficiario(std::int64_t pid,
                                                                            bool solo_sel) {
    // A period has as many groups as beneficiaries, often thousands: the engine would sort every
    // line to group them, so the lines are totalled here in one pass over the period instead.
    struct Group {
        std::int64_t id;
        std::int64_t cantidad = 0;
        SumaCentimos monto{}, ret{};
        double total_monto = 0;  // the sums', once every line is in
        Value rif{}, nombre{};
    };
    std::vector<Group> groups;
    {
        auto db = get_connection();
        // The lines and their beneficiaries are read in one transaction: one snapshot for both,
        // and the engine takes its read lock once instead of once for each beneficiary.
        SQLite::Transaction snapshot(*db);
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
        RawStatement lines(*db, solo_sel
                                    ? "SELECT beneficiario_id, monto_operacion, monto_retenido "
                                      "FROM retenciones WHERE periodo_id = ? AND seleccionado = 1 "
                                      "ORDER BY id"
                                    : "SELECT beneficiario_id, monto_operacion, monto_retenido "
                                      "FROM retenciones WHERE periodo_id = ? ORDER BY id");
        lines.bind(1, pid);
        sqlite3_stmt* st = lines.get();
        while (lines.step()) {
            const std::int64_t id = sqlite3_column_int64(st, 0);
            std::uint32_t& at = slot(id);
            if (at == kNone) {
                at = static_cast<std::uint32_t>(groups.size());
                groups.push_back(Group{id});
            }
            Group& g = groups[at];
            ++g.cantidad;
            add_value(g.monto, sqlite3_column_value(st, 1));
            add_value(g.ret, sqlite3_column_value(st, 2));
        }

        // Inner join: a group whose beneficiary is missing is left out.
        SQLite::Statement benef(*db, "SELECT rif, nombre FROM beneficiarios WHERE id = ?");
        std::erase_if(groups, [&](Group& g) {
            bind_all(benef, g.id);
            const bool found = benef.executeStep();
            if (found) {
                g.rif = column_value(benef.getColumn(0));
                g.nombre = column_value(benef.getColumn(1));
            }
            benef.reset();
            return !found;
        });
        snapshot.commit();
    }

    for (Group& g : groups) g.total_monto = g.monto.total();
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
        r.set_at(4, g.ret.total());
        out.push_back(std::move(r));
    }
    return out;
}

void SqliteStorage::registrar_xml(std::int64_t pid, const std::string& nombre,
                                  const std::string& ruta, std::int64_t nreg, double tmonto,
                                  double tret) {
    write_tx([&](SQLite::Database& db) {
        exec_bound(db,
                   "INSERT INTO xml_generados (periodo_id, fecha_generacion, nombre_archivo, "
                   "ruta_archivo, total_registros, total_monto_operacion, total_monto_retenido) "
                   "VALUES (?, datetime('now','localtime'), ?, ?, ?, ?, ?)",
                   pid, nombre, ruta, nreg, tmonto, tret);
    });
}

std::vector<XmlHistoryRecord> SqliteStorage::get_historial_xml(std::optional<std::int64_t> pid) {
    constexpr const char* kAll =
        "SELECT x.*, p.periodo FROM xml_generados x JOIN periodos p ON p.id = x.periodo_id "
        "ORDER BY x.fecha_generacion DESC, x.id DESC";
    if (!pid || *pid == 0) return select_all(kAll);
    return select_all(
        "SELECT x.*, p.periodo FROM xml_generados x JOIN periodos p ON p.id = x.periodo_id "
        "WHERE x.periodo_id = ? ORDER BY x.fecha_generacion DESC, x.id DESC",
        *pid);
}

}  // namespace quorvi
