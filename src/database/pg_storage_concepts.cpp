// The server's concept codes, the fiscal year's settings and the Tarifa N. 2 base of a fiscal
// year, as the file's (concepts.h).

#include <algorithm>
#include <cstdint>
#include <string>

#include "database/concepts.h"
#include "database/pg_parts.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "database/shared_steps.h"

namespace quorvi {

namespace {

int mes_inicio(PgConnection& c) {
    return mes_inicio_de(
        pg_record(c.exec("SELECT valor FROM ajustes WHERE clave = $1", {kMesInicioEjercicio})));
}

std::unordered_map<std::string, double> tarifa2_bases(PgConnection& c) {
    return bases_tarifa2(
        pg_records(c.exec("SELECT codigo, base_pct FROM conceptos_decreto WHERE tarifa = '2'")));
}

// The lines of the fiscal year with the key of their period, as the file's kLinesOfTheYear.
constexpr const char* kLinesOfTheYear =
    "SELECT r.id, r.periodo_id, r.beneficiario_id, r.codigo_concepto, r.monto_operacion "
    "FROM retenciones r JOIN periodos p ON p.id = r.periodo_id ";
#define QUORVI_CLAVE "(p.anio * 100 + p.mes)"

// The period's key and its fiscal year's first and last keys; none for a missing period.
struct YearOf {
    std::int64_t clave, desde, hasta;
};
std::optional<YearOf> year_of(PgConnection& c, std::int64_t periodo_id) {
    const Record p =
        pg_record(c.exec("SELECT anio, mes FROM periodos WHERE id = $1", {periodo_id}));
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
    return pg_records(
        db().exec("SELECT c.codigo, c.descripcion, c.tiene_sustraendo, f.numeral, f.tipo_persona, "
                  "f.base_pct, f.base_alterna, f.tarifa, f.porcentaje, f.modificado "
                  "FROM codigos_concepto c LEFT JOIN conceptos_decreto f ON f.codigo = c.codigo "
                  "ORDER BY c.codigo"));
}

}  // namespace quorvi
