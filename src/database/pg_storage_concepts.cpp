// The server's concept codes, the fiscal year's settings and the Tarifa N. 2 base of a fiscal
// year, as the file's (concepts.h).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "database/clock.h"
#include "database/concepts.h"
#include "database/pg_parts.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "database/seed.h"
#include "database/shared_steps.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

int mes_inicio(PgConnection& c) {
    return mes_inicio_de(
        pg_record(c.exec("SELECT valor FROM ajustes WHERE clave = $1", {kMesInicioEjercicio})));
}

// The codes under Tarifa N. 2 with their base percentages, which both accumulation methods hand on
// together with the year's lines.
std::unordered_map<std::string, double> tarifa2_bases(PgConnection& c) {
    return bases_tarifa2(
        pg_records(c.exec("SELECT codigo, base_pct FROM conceptos_decreto WHERE tarifa = '2'")));
}

// The lines of the fiscal year with the key of their period, as the file's kLinesOfTheYear.
constexpr const char* kLinesOfTheYear =
    "SELECT r.id, r.periodo_id, r.beneficiario_id, r.codigo_concepto, r.monto_operacion "
    "FROM retenciones r JOIN periodos p ON p.id = r.periodo_id ";
// Year and month as one number that sorts by date: March 2024 is 202403 and December 2023 is
// 202312, so BETWEEN works across a change of year. It is a macro so that it joins the
// neighbouring string literals.
#define QUORVI_CLAVE "(p.anio * 100 + p.mes)"

// The period's key and its fiscal year's first and last keys; none for a missing period.
struct YearOf {
    // All three have the form of QUORVI_CLAVE, since the queries compare them with it; change one
    // and the other must follow.
    std::int64_t clave, desde, hasta;
};
std::optional<YearOf> year_of(PgConnection& c, std::int64_t periodo_id) {
    const Record p =
        pg_record(c.exec("SELECT anio, mes FROM periodos WHERE id = $1", {periodo_id}));
    // Without the period there is no fiscal year to look at; the callers answer with 0 or an empty
    // map.
    if (p.empty()) return std::nullopt;
    const auto [desde, hasta] = ejercicio_de(p.get_int("anio"), p.get_int("mes"), mes_inicio(c));
    return YearOf{p.get_int("anio") * 100 + p.get_int("mes"), desde, hasta};
}

}  // namespace

double pg_acumulado_tarifa2(PgConnection& c, std::int64_t beneficiario_id, std::int64_t periodo_id,
                            std::optional<std::int64_t> antes_de_linea) {
    const auto y = year_of(c, periodo_id);
    if (!y) return 0;
    const auto bases = tarifa2_bases(c);
    return suma_tarifa2(pg_records(c.exec(std::string(kLinesOfTheYear) +
                                              "WHERE r.beneficiario_id = $1 AND " QUORVI_CLAVE
                                              " BETWEEN $2 AND $3 AND (" QUORVI_CLAVE
                                              " < $4 OR (r.periodo_id = $5 AND r.id < $6)) "
                                              "ORDER BY " QUORVI_CLAVE ", r.id",
                                          {beneficiario_id, y->desde, y->hasta, y->clave,
                                           periodo_id, antes_de_linea.value_or(INT64_MAX)})),
                        bases);
}

std::vector<Record> PgStorage::get_conceptos() {
    // The left join keeps codes that have no row in conceptos_decreto; their fields from f are
    // null.
    return pg_records(
        db().exec("SELECT c.codigo, c.descripcion, c.tiene_sustraendo, f.numeral, f.tipo_persona, "
                  "f.base_pct, f.base_alterna, f.tarifa, f.porcentaje, f.modificado "
                  "FROM codigos_concepto c LEFT JOIN conceptos_decreto f ON f.codigo = c.codigo "
                  "ORDER BY c.codigo"));
}

DatosConcepto PgStorage::datos_codigo(const std::string& codigo) {
    // An unknown code reaches datos_concepto as an empty record, a known code without decree facts
    // as a record with nulls.
    return datos_concepto(pg_record(
        db().exec("SELECT c.tiene_sustraendo, f.base_pct, f.tarifa, f.porcentaje "
                  "FROM codigos_concepto c LEFT JOIN conceptos_decreto f ON f.codigo = c.codigo "
                  "WHERE c.codigo = $1",
                  {codigo_de_tres(codigo)})));
}

void PgStorage::actualizar_concepto(const std::string& codigo, double base_pct,
                                    std::optional<double> porcentaje) {
    // Checked before the transaction opens, so refused values never reach the server.
    check_concepto(base_pct, porcentaje);
    transaction(db(), [&](PgConnection& c) {
        // FOR UPDATE holds the row until the transaction ends, so tarifa cannot change between
        // this read and the update that depends on it.
        const Record f =
            pg_record(c.exec("SELECT tarifa FROM conceptos_decreto WHERE codigo = $1 FOR UPDATE",
                             {codigo_de_tres(codigo)}));
        if (f.empty()) throw std::runtime_error("El codigo " + codigo + " no tiene datos");
        // Only a fixed rate is typed; Tarifa N. 2 and the salary regime keep none.
        const bool fija = f.get_text("tarifa") == texto_tarifa(Tarifa::Fija);
        // For a tarifa other than the fixed one, the porcentaje passed in is dropped without an
        // error. The time in modificado marks the row as edited until restaurar_conceptos_decreto
        // clears it.
        c.exec(
            "UPDATE conceptos_decreto SET base_pct = $1, porcentaje = $2, modificado = $3 "
            "WHERE codigo = $4",
            {base_pct, fija ? PgParam(porcentaje) : PgParam(), timestamp_now(),
             codigo_de_tres(codigo)});
    });
}

int PgStorage::restaurar_conceptos_decreto() {
    return transaction(db(), [](PgConnection& c) {
        int changed = 0;
        for (const ConceptoDecreto& k : conceptos_decreto()) {
            const PgParam rate(tasa_fija(k));
            // Only rows that differ from the decree or carry a modificado are updated, and
            // RETURNING yields one row for each, so the sum counts real changes; a second run
            // straight after gives 0. IS DISTINCT FROM is needed because porcentaje can be null:
            // with <> a comparison with null is never true, and a stored rate where the decree has
            // none would go unnoticed.
            changed += c.exec(
                            "UPDATE conceptos_decreto SET base_pct = $1, porcentaje = $2, "
                            "modificado = NULL WHERE codigo = $3 AND (base_pct IS DISTINCT FROM "
                            "$4 OR porcentaje IS DISTINCT FROM $5 OR modificado IS NOT NULL) "
                            "RETURNING 1",
                            {k.base_pct, rate, k.codigo, k.base_pct, rate})
                           .rows();
        }
        return changed;
    });
}

int PgStorage::get_mes_inicio_ejercicio() { return mes_inicio(db()); }

void PgStorage::set_mes_inicio_ejercicio(int mes) {
    check_mes_inicio(mes);
    // The upsert covers both the first time the month is set, when the key has no row, and later
    // changes.
    db().exec(
        "INSERT INTO ajustes (clave, valor) VALUES ($1, $2) "
        "ON CONFLICT (clave) DO UPDATE SET valor = excluded.valor",
        {kMesInicioEjercicio, std::to_string(mes)});
}

double PgStorage::acumulado_tarifa2(std::int64_t beneficiario_id, std::int64_t periodo_id,
                                    std::optional<std::int64_t> antes_de_linea) {
    // The period, the facts and the lines in one snapshot.
    return transaction(
        db(),
        [&](PgConnection& c) {
            return pg_acumulado_tarifa2(c, beneficiario_id, periodo_id, antes_de_linea);
        },
        PgIsolation::RepeatableRead);
}

std::unordered_map<std::int64_t, double> PgStorage::acumulados_tarifa2_periodo(
    std::int64_t periodo_id) {
    // Answers for the whole period with one query instead of one acumulado_tarifa2 per line. It
    // reads the fiscal year up to this period, for the beneficiaries that have a line in it,
    // sorted by period and then id, the same order by which pg_acumulado_tarifa2 decides what
    // comes before a line.
    return transaction(
        db(),
        [&](PgConnection& c) {
            const auto y = year_of(c, periodo_id);
            if (!y) return std::unordered_map<std::int64_t, double>{};
            const auto bases = tarifa2_bases(c);
            return acumulados_de_lineas(
                pg_records(c.exec(std::string(kLinesOfTheYear) +
                                      "WHERE " QUORVI_CLAVE
                                      " BETWEEN $1 AND $2 AND r.beneficiario_id IN "
                                      "(SELECT beneficiario_id FROM retenciones "
                                      "WHERE periodo_id = $3) ORDER BY " QUORVI_CLAVE ", r.id",
                                  {y->desde, std::min(y->hasta, y->clave), periodo_id})),
                bases, periodo_id);
        },
        PgIsolation::RepeatableRead);
}

bool PgStorage::codigo_tiene_sustraendo(const Value& codigo) {
    const PgResult r = db().exec("SELECT tiene_sustraendo FROM codigos_concepto WHERE codigo = $1",
                                 {codigo_de_sustraendo(codigo)});
    // A code that is missing and one whose flag is null both count as having no sustraendo. The
    // row count is tested first, as there is no row 0 to read otherwise.
    return r.rows() != 0 && !r.is_null(0, 0) && r.int64(0, 0) != 0;
}

#undef QUORVI_CLAVE

}  // namespace quorvi
