/*
 * Seeds and edits the facts behind each concept code, and works out how much Tarifa N. 2 base a
 * beneficiary has built up in the fiscal year. The free functions pass their work to the back end
 * that storage() gives, and the SqliteStorage methods answer from the database file. The
 * cumulative figures take the year's bounds from ejercicio_de and the stored start month, select
 * lines in that range, and leave the adding to helpers that work on plain records without a
 * connection. porciones_del_periodo joins both halves, facts and cumulative bases, into one
 * function applied line by line.
 */
#include "database/concepts.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <stdexcept>

#include "database/clock.h"
#include "database/operations.h"
#include "database/seed.h"
#include "database/shared_steps.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// base_pct and tarifa may not be null here, so a null in either after the LEFT JOIN of
// get_conceptos means that the code has no facts row. porcentaje may be null in a row that exists.
constexpr const char* kCreateFacts = R"(CREATE TABLE IF NOT EXISTS conceptos_decreto (
    codigo TEXT PRIMARY KEY,
    numeral TEXT NOT NULL,
    tipo_persona TEXT NOT NULL,
    base_pct REAL NOT NULL,
    base_alterna REAL,
    tarifa TEXT NOT NULL,
    porcentaje REAL,
    modificado TEXT
))";

constexpr const char* kCreateSettings = R"(CREATE TABLE IF NOT EXISTS ajustes (
    clave TEXT PRIMARY KEY,
    valor TEXT NOT NULL
))";

constexpr const char* kMesInicio = kMesInicioEjercicio;

// Keeps "no rate" apart from a rate of 0: an absent value becomes an empty Value, not a zero.
Value optional_value(std::optional<double> v) { return v ? Value(*v) : Value(); }

int mes_inicio(SQLite::Database& db) {
    return mes_inicio_de(query_one(db, "SELECT valor FROM ajustes WHERE clave = ?", kMesInicio));
}

// Facts of the Tarifa N. 2 codes, read on the given connection.
std::unordered_map<std::string, double> tarifa2_bases(SQLite::Database& db) {
    return bases_tarifa2(
        query_all(db, "SELECT codigo, base_pct FROM conceptos_decreto WHERE tarifa = '2'"));
}

// The key puts periods in calendar order as plain integers: December 2023 is 202312 and January
// 2024 is 202401, so BETWEEN works across a change of year. Callers append their own WHERE and
// ORDER BY, and can use the alias clave in both because SQLite accepts a column alias in WHERE.
constexpr const char* kLinesOfTheYear =
    "SELECT r.id, r.periodo_id, r.beneficiario_id, r.codigo_concepto, r.monto_operacion, "
    "p.anio * 100 + p.mes AS clave FROM retenciones r JOIN periodos p ON p.id = r.periodo_id ";

}  // namespace

// The isfinite tests are needed beside the ranges: NaN compares false with both bounds and would
// otherwise pass. A base of 0 is refused while a rate of 0 is allowed, and an absent rate passes.
void check_concepto(double base_pct, std::optional<double> porcentaje) {
    if (!std::isfinite(base_pct) || base_pct <= 0 || base_pct > 100)
        throw std::invalid_argument("Base invalida: debe ser mayor que 0 y no mayor que 100");
    if (porcentaje && (!std::isfinite(*porcentaje) || *porcentaje < 0 || *porcentaje > 100))
        throw std::invalid_argument("Porcentaje invalido");
}

void check_mes_inicio(int mes) {
    if (mes < 1 || mes > 12) throw std::invalid_argument("Mes invalido");
}

// A setting that is missing, unreadable, out of range or fractional counts as January instead of
// failing: 7 gives 7, but 0, 13 and 7.5 give 1. The cast is therefore reached only by whole
// numbers from 1 to 12.
int mes_inicio_de(const Record& ajuste) {
    const auto v = leer_monto(ajuste.get_text("valor"));
    if (!v || *v < 1 || *v > 12 || *v != std::trunc(*v)) return 1;
    return static_cast<int>(*v);
}

// The keys are the codes as stored. The lookups pad a line's code with codigo_de_tres first, so a
// code stored here in a shorter form would not be found.
std::unordered_map<std::string, double> bases_tarifa2(const std::vector<Record>& facts) {
    std::unordered_map<std::string, double> out;
    for (const Record& r : facts) out[r.get_text("codigo")] = r.get_double("base_pct", 100);
    return out;
}

// Lines whose code is not in `bases` add nothing. The caller chooses the beneficiary and the range
// of periods; neither is checked here.
double suma_tarifa2(const std::vector<Record>& lines,
                    const std::unordered_map<std::string, double>& bases) {
    double suma = 0;
    for (const Record& r : lines) {
        const auto it = bases.find(codigo_de_tres(r.get_text("codigo_concepto")));
        if (it != bases.end()) suma += base_de_calculo(r.get_double("monto_operacion"), it->second);
    }
    return suma;
}

// Needs the lines sorted by period key and then id, starting at the fiscal year's first period,
// because each result is the running sum at the moment its line is met. With bases of 100 in an
// earlier period and 50 and 70 in this one, the two lines of this period get 100 and 150. Lines of
// other codes get no entry.
std::unordered_map<std::int64_t, double> acumulados_de_lineas(
    const std::vector<Record>& lines, const std::unordered_map<std::string, double>& bases,
    std::int64_t periodo_id) {
    std::unordered_map<std::int64_t, double> out;
    std::unordered_map<std::int64_t, double> running;  // by beneficiary
    for (const Record& r : lines) {
        const auto it = bases.find(codigo_de_tres(r.get_text("codigo_concepto")));
        if (it == bases.end()) continue;
        double& sum = running[r.get_int("beneficiario_id")];
        // Recorded before this line's own base is added, since the figure covers only what came
        // before it.
        if (r.get_int("periodo_id") == periodo_id) out[r.get_int("id")] = sum;
        sum += base_de_calculo(r.get_double("monto_operacion"), it->second);
    }
    return out;
}

// Can run on every start: OR IGNORE leaves rows that exist as they are, so edited shares and rates
// survive. It opens no transaction of its own and relies on the caller's.
void sembrar_conceptos(SQLite::Database& db) {
    db.exec(kCreateFacts);
    db.exec(kCreateSettings);

    SQLite::Statement cat(db, "INSERT OR IGNORE INTO codigos_concepto VALUES (?, ?, ?, ?, ?)");
    for (const CatalogueSeedRow& r : catalogue_seed()) {
        bind_all(cat, r.codigo, r.descripcion, r.porcentaje_pnr, r.porcentaje_pjd,
                 r.tiene_sustraendo);
        cat.exec();
        // A statement that has run must be reset before new values can be bound to it.
        cat.reset();
    }
    SQLite::Statement facts(db,
                            "INSERT OR IGNORE INTO conceptos_decreto (codigo, numeral, "
                            "tipo_persona, base_pct, base_alterna, tarifa, porcentaje) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const FactsSeedRow& f : facts_seed()) {
        bind_all(facts, f.codigo, f.numeral, f.tipo_persona, f.base_pct, f.base_alterna, f.tarifa,
                 f.porcentaje);
        facts.exec();
        facts.reset();
    }

    // The WHERE compares every column with the first seed's value, so a row that differs in even
    // one of them is left alone.
    for (const CatalogueFix& k : catalogue_fixes())
        exec_bound(db,
                   "UPDATE codigos_concepto SET descripcion = ?, tiene_sustraendo = ? "
                   "WHERE codigo = ? AND descripcion = ? AND porcentaje_pnr = ? AND "
                   "porcentaje_pjd = ? AND tiene_sustraendo = ?",
                   k.descripcion, k.tiene_sustraendo, k.first.codigo, k.first.descripcion,
                   k.first.porcentaje_pnr, k.first.porcentaje_pjd, k.first.tiene_sustraendo);
}

std::vector<Record> get_conceptos() { return storage()->get_conceptos(); }

DatosConcepto datos_codigo(const std::string& codigo) { return storage()->datos_codigo(codigo); }

void actualizar_concepto(const std::string& codigo, double base_pct,
                         std::optional<double> porcentaje) {
    storage()->actualizar_concepto(codigo, base_pct, porcentaje);
}

int restaurar_conceptos_decreto() { return storage()->restaurar_conceptos_decreto(); }

int get_mes_inicio_ejercicio() { return storage()->get_mes_inicio_ejercicio(); }

void set_mes_inicio_ejercicio(int mes) { storage()->set_mes_inicio_ejercicio(mes); }

double acumulado_tarifa2(std::int64_t beneficiario_id, std::int64_t periodo_id,
                         std::optional<std::int64_t> antes_de_linea) {
    return storage()->acumulado_tarifa2(beneficiario_id, periodo_id, antes_de_linea);
}

std::unordered_map<std::int64_t, double> acumulados_tarifa2_periodo(std::int64_t periodo_id) {
    return storage()->acumulados_tarifa2_periodo(periodo_id);
}

std::vector<Record> SqliteStorage::get_conceptos() {
    return select_all(
        "SELECT c.codigo, c.descripcion, c.tiene_sustraendo, f.numeral, f.tipo_persona, "
        "f.base_pct, f.base_alterna, f.tarifa, f.porcentaje, f.modificado "
        "FROM codigos_concepto c LEFT JOIN conceptos_decreto f ON f.codigo = c.codigo "
        "ORDER BY c.codigo");
}

std::unordered_map<std::string, Record> conceptos_por_codigo() {
    std::unordered_map<std::string, Record> out;
    // std::move is only a cast here: the record is emptied when the map builds its entry, after
    // get_text has read the key from it.
    for (Record& c : get_conceptos()) out.emplace(c.get_text("codigo"), std::move(c));
    return out;
}

// The defaults also serve an empty record, as datos_codigo gets for an unknown code: base 100,
// fixed tariff, rate 0, no sustraendo. A tariff text that leer_tarifa does not recognise is
// likewise treated as fixed.
DatosConcepto datos_concepto(const Record& r) {
    DatosConcepto d;
    d.base_pct = r.get_double("base_pct", 100);
    d.tarifa = leer_tarifa(r.get_text("tarifa")).value_or(Tarifa::Fija);
    d.porcentaje = r.get_double("porcentaje", 0);
    d.sustraendo = r.get_double("tiene_sustraendo", 0) != 0.0;
    return d;
}

std::unordered_map<std::string, DatosConcepto> datos_conceptos() {
    std::unordered_map<std::string, DatosConcepto> out;
    for (const Record& r : get_conceptos()) out[r.get_text("codigo")] = datos_concepto(r);
    return out;
}

DatosConcepto SqliteStorage::datos_codigo(const std::string& codigo) {
    const Record r = select_one(
        "SELECT c.tiene_sustraendo, f.base_pct, f.tarifa, f.porcentaje FROM codigos_concepto c "
        "LEFT JOIN conceptos_decreto f ON f.codigo = c.codigo WHERE c.codigo = ?",
        codigo_de_tres(codigo));
    return datos_concepto(r);
}

void SqliteStorage::actualizar_concepto(const std::string& codigo, double base_pct,
                                        std::optional<double> porcentaje) {
    // Checked before write_tx, so bad input never starts a transaction.
    check_concepto(base_pct, porcentaje);
    write_tx([&](SQLite::Database& db) {
        // Read in the same transaction as the update, so the tariff that decides whether a rate is
        // kept cannot change in between.
        const Record f = query_one(db, "SELECT tarifa FROM conceptos_decreto WHERE codigo = ?",
                                   codigo_de_tres(codigo));
        if (f.empty()) throw std::runtime_error("El codigo " + codigo + " no tiene datos");
        // Only a fixed rate is typed; Tarifa N. 2 and the salary regime keep none.
        const bool fija = f.get_text("tarifa") == texto_tarifa(Tarifa::Fija);
        exec_bound(db,
                   "UPDATE conceptos_decreto SET base_pct = ?, porcentaje = ?, modificado = ? "
                   "WHERE codigo = ?",
                   base_pct, fija ? optional_value(porcentaje) : Value(), timestamp_now(),
                   codigo_de_tres(codigo));
    });
}

// Only rows that exist are updated; a decree code without a facts row is neither added nor
// counted.
int SqliteStorage::restaurar_conceptos_decreto() {
    return write_tx([](SQLite::Database& db) {
        // IS NOT treats null as an ordinary value, where <> would yield null and miss a rate that
        // changed to or from null. The conditions skip rows already at the decree's values, so
        // exec returns 1 just for a code that really changes. A row edited back to those values by
        // hand still counts, because its modificado is set.
        SQLite::Statement st(db,
                             "UPDATE conceptos_decreto SET base_pct = ?, porcentaje = ?, "
                             "modificado = NULL WHERE codigo = ? AND (base_pct IS NOT ? OR "
                             "porcentaje IS NOT ? OR modificado IS NOT NULL)");
        int changed = 0;
        for (const ConceptoDecreto& c : conceptos_decreto()) {
            const Value rate = optional_value(tasa_fija(c));
            bind_all(st, c.base_pct, rate, c.codigo, c.base_pct, rate);
            changed += st.exec();
            st.reset();
        }
        return changed;
    });
}

int SqliteStorage::get_mes_inicio_ejercicio() { return mes_inicio(*get_connection()); }

void SqliteStorage::set_mes_inicio_ejercicio(int mes) {
    check_mes_inicio(mes);
    write_tx([&](SQLite::Database& db) {
        exec_bound(db, "INSERT OR REPLACE INTO ajustes (clave, valor) VALUES (?, ?)", kMesInicio,
                   std::to_string(mes));
    });
}

// Expects mes_inicio from 1 to 12. For March 2024 with a July start, 3 < 7 puts the start in 2023,
// giving 202307; ultimo is 17, so the end is 2023 + 1 and month 17 % 12 + 1 = 6, giving 202406.
// With a January start ultimo is 11, and the year ends in month 12 of the same year.
std::pair<std::int64_t, std::int64_t> ejercicio_de(std::int64_t anio, std::int64_t mes,
                                                   int mes_inicio) {
    const std::int64_t desde_anio = mes >= mes_inicio ? anio : anio - 1;
    const std::int64_t ultimo = mes_inicio + 10;  // months counted from 0: the eleventh after
    return {desde_anio * 100 + mes_inicio, (desde_anio + ultimo / 12) * 100 + ultimo % 12 + 1};
}

double SqliteStorage::acumulado_tarifa2(std::int64_t beneficiario_id, std::int64_t periodo_id,
                                        std::optional<std::int64_t> antes_de_linea) {
    // The qualification is required: inside the class the unqualified name finds this member and
    // hides the overload that takes a connection. The temporary connection lives until the call
    // has returned.
    return quorvi::acumulado_tarifa2(*get_connection(), beneficiario_id, periodo_id,
                                     antes_de_linea);
}

// An unknown period gives 0. Running on the caller's connection lets it count lines that the open
// transaction has written but not yet committed.
double acumulado_tarifa2(SQLite::Database& db, std::int64_t beneficiario_id,
                         std::int64_t periodo_id, std::optional<std::int64_t> antes_de_linea) {
    const Record p = query_one(db, "SELECT anio, mes FROM periodos WHERE id = ?", periodo_id);
    if (p.empty()) return 0;
    const std::int64_t clave = p.get_int("anio") * 100 + p.get_int("mes");
    const auto [desde, hasta] = ejercicio_de(p.get_int("anio"), p.get_int("mes"), mes_inicio(db));
    const auto bases = tarifa2_bases(db);
    const std::string sql = std::string(kLinesOfTheYear) +
                            "WHERE r.beneficiario_id = ? AND clave BETWEEN ? AND ? AND "
                            "(clave < ? OR (r.periodo_id = ? AND r.id < ?)) "
                            "ORDER BY clave, r.id";
    return suma_tarifa2(query_all(db, sql.c_str(), beneficiario_id, desde, hasta, clave, periodo_id,
                                  antes_de_linea.value_or(INT64_MAX)),
                        bases);
}

// One query serves the whole period instead of one per line. The subquery keeps just the
// beneficiaries with a line in it, but their lines from earlier periods are read too, since the
// running sums start there.
std::unordered_map<std::int64_t, double> SqliteStorage::acumulados_tarifa2_periodo(
    std::int64_t periodo_id) {
    auto db = get_connection();
    std::unordered_map<std::int64_t, double> out;
    const Record p = query_one(*db, "SELECT anio, mes FROM periodos WHERE id = ?", periodo_id);
    if (p.empty()) return out;
    const std::int64_t clave = p.get_int("anio") * 100 + p.get_int("mes");
    const auto [desde, hasta] = ejercicio_de(p.get_int("anio"), p.get_int("mes"), mes_inicio(*db));
    const auto bases = tarifa2_bases(*db);
    const std::string sql = std::string(kLinesOfTheYear) +
                            "WHERE clave BETWEEN ? AND ? AND r.beneficiario_id IN "
                            "(SELECT beneficiario_id FROM retenciones WHERE periodo_id = ?) "
                            "ORDER BY clave, r.id";
    // Capping the range at this period's key leaves out later periods, which cannot affect its
    // lines. The ORDER BY above is what acumulados_de_lineas depends on.
    return acumulados_de_lineas(
        query_all(*db, sql.c_str(), desde, std::min(hasta, clave), periodo_id), bases, periodo_id);
}

// The returned function owns its maps and tax unit, so it can outlive this call and does not query
// the database for each line. It keeps the figures read here: after a change to lines, facts or
// configuration, a new one must be requested.
PorcionesDeLinea porciones_del_periodo(std::int64_t periodo_id) {
    auto facts = datos_conceptos();
    auto before = acumulados_tarifa2_periodo(periodo_id);
    const double ut = get_config().get_double("valor_ut", 43.0);
    return [facts = std::move(facts), before = std::move(before), ut](const WithholdingRecord& r) {
        const auto f = facts.find(codigo_de_tres(r.get_text("codigo_concepto")));
        const auto b = before.find(r.get_int("id"));
        // A line with no entry in `before`, such as one of another tariff or one stored after the
        // maps were read, goes in with a cumulative base of 0.
        return porciones_declaradas(
            f != facts.end() ? f->second : DatosConcepto{}, r.get_double("monto_operacion"),
            r.get_double("porcentaje_retencion"), ut, b != before.end() ? b->second : 0.0);
    };
}

}  // namespace quorvi
