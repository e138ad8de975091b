#pragma once
// The concept codes as stored: the catalogue codigos_concepto (code, description, sustraendo flag)
// and the facts of each code beside it in conceptos_decreto (numeral, person type, base share,
// fixed rate or Tarifa N. 2), seeded from the decree's built-in table and editable for a new
// decree; the settings kept outside the configuration row; and the beneficiaries' cumulative
// Tarifa N. 2 base of the fiscal year.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/record.h"
#include "rules/concepts.h"

namespace SQLite {
class Database;
}

namespace quorvi {

// Creates the facts and settings tables when missing, adds the catalogue's missing codes and the
// missing facts rows (INSERT OR IGNORE) of seed.h, and gives codes 022, 046 and 066 SENIAT's
// meaning while their catalogue rows still hold exactly what the first seed wrote. Run by init_db
// inside its transaction.
void sembrar_conceptos(SQLite::Database& db);

// One record per catalogue code, by code: codigo, descripcion, tiene_sustraendo of the catalogue,
// then numeral, tipo_persona, base_pct, base_alterna, tarifa ("fija", "2", "variable"),
// porcentaje and modificado (when the user last edited base or rate; null for the decree's
// values). A code without a facts row has those entries null.
std::vector<Record> get_conceptos();
// The same records by code.
std::unordered_map<std::string, Record> conceptos_por_codigo();
// The facts a calculation reads from such a record: a code without facts computes on its whole
// amount at the line's rate; the sustraendo flag is the catalogue's.
DatosConcepto datos_concepto(const Record& concepto);
// The facts of every catalogue code, by code.
std::unordered_map<std::string, DatosConcepto> datos_conceptos();
// The facts of one code, padded with "0" to three characters; a code the catalogue lacks computes
// on its whole amount without a sustraendo.
DatosConcepto datos_codigo(const std::string& codigo);

// Stores a new base share and, for a fixed-rate code, a new rate (percent) of a code, with the
// time of the change. Throws std::invalid_argument with a Spanish message for a base outside
// (0, 100] or a rate outside [0, 100], and std::runtime_error for a code without facts.
void actualizar_concepto(const std::string& codigo, double base_pct,
                         std::optional<double> porcentaje);
// Puts every code's base share and rate back to the decree's values. Gives how many codes changed.
int restaurar_conceptos_decreto();

// The month (1 to 12) the agent's fiscal year starts in; January when it was never set.
int get_mes_inicio_ejercicio();
// Throws std::invalid_argument for a month outside 1 to 12.
void set_mes_inicio_ejercicio(int mes);

// The first and the last period key (anio * 100 + mes) of the fiscal year that holds a month.
std::pair<std::int64_t, std::int64_t> ejercicio_de(std::int64_t anio, std::int64_t mes,
                                                   int mes_inicio);

// The beneficiary's Tarifa N. 2 base paid in the fiscal year of the period before a line: the
// bases of its lines of Tarifa N. 2 codes in earlier periods of that year and, in the period
// itself, those stored before `antes_de_linea` (all of them when it is not given).
double acumulado_tarifa2(std::int64_t beneficiario_id, std::int64_t periodo_id,
                         std::optional<std::int64_t> antes_de_linea = std::nullopt);
// The same on the connection of a running transaction.
double acumulado_tarifa2(SQLite::Database& db, std::int64_t beneficiario_id,
                         std::int64_t periodo_id, std::optional<std::int64_t> antes_de_linea);
// For every line of the period with a Tarifa N. 2 code, by line id: its acumulado_tarifa2.
std::unordered_map<std::int64_t, double> acumulados_tarifa2_periodo(std::int64_t periodo_id);

// The parts a line is declared in, one DetalleRetencion each (porciones_declaradas).
using PorcionesDeLinea = std::function<std::vector<PorcionRetencion>(const WithholdingRecord&)>;
// The parts of the lines of a period as stored now: the facts of each line's code, the
// configuration's tax unit and each Tarifa N. 2 line's cumulative base of the fiscal year. The
// declaration writes them; the vouchers show them.
PorcionesDeLinea porciones_del_periodo(std::int64_t periodo_id);

}  // namespace quorvi
