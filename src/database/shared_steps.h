#pragma once
// The steps of storage operations that read no storage, the same on every back end: checks of what
// the user typed, and the figures made from rows read. Internal to the storage layer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/corrections.h"
#include "database/mappings.h"
#include "database/record.h"

namespace quorvi {

// --- Corrections ---
// The code padded on the left with "0" to three characters, as the catalogue keys it.
std::string catalogue_code(std::string code);
// Throws std::invalid_argument with a Spanish message for a line agregar_retencion_manual refuses.
void check_line(const LineaManual& l);

// A beneficiary's RIF and name as actualizar_beneficiario stores them: normalised, and trimmed,
// upper-cased and in NFC. Throws std::invalid_argument for an invalid RIF or an empty name.
struct BeneficiarioCorregido {
    std::string rif;
    std::string nombre;
};
BeneficiarioCorregido beneficiario_corregido(const std::string& rif, const std::string& nombre);

// --- Concept codes ---
// Throws std::invalid_argument with a Spanish message for a base or rate actualizar_concepto
// refuses.
void check_concepto(double base_pct, std::optional<double> porcentaje);
// Throws std::invalid_argument for a month set_mes_inicio_ejercicio refuses.
void check_mes_inicio(int mes);
// The code codigo_tiene_sustraendo looks up: the value as text, padded on the left with "0" to
// three characters.
std::string codigo_de_sustraendo(const Value& codigo);

// --- Tarifa N. 2 ---
// The key the fiscal year's start month is stored under in ajustes.
inline constexpr const char* kMesInicioEjercicio = "mes_inicio_ejercicio";
// The month of a row read from ajustes (its valor), January when there is none or it is no month.
int mes_inicio_de(const Record& ajuste);
// The Tarifa N. 2 codes with their base share, from rows of conceptos_decreto (codigo, base_pct).
std::unordered_map<std::string, double> bases_tarifa2(const std::vector<Record>& facts);
// The Tarifa N. 2 base of lines (codigo_concepto, monto_operacion), added in their order.
double suma_tarifa2(const std::vector<Record>& lines,
                    const std::unordered_map<std::string, double>& bases);
// acumulados_tarifa2_periodo from the lines of the fiscal year up to the period of the
// beneficiaries of the period (id, periodo_id, beneficiario_id, codigo_concepto,
// monto_operacion), in order of period and id.
std::unordered_map<std::int64_t, double> acumulados_de_lineas(
    const std::vector<Record>& lines, const std::unordered_map<std::string, double>& bases,
    std::int64_t periodo_id);

// --- Beneficiaries by name ---
// Whether a stored name, in NFC, holds the wanted text as the file's LIKE '%text%' finds it:
// letters of ASCII in either case, every other character exactly.
bool nombre_contiene(std::string_view nombre_nfc, std::string_view buscado);

// --- Vouchers ---
// The year of a period key: all but its last two characters. Throws std::invalid_argument.
std::int64_t anio_de_periodo(const std::string& periodo);
// The ids joined by ",".
std::string ids_unidos(const std::vector<std::int64_t>& ids);

// --- Import formats ---
// The name a format is saved under: trimmed. Throws std::invalid_argument for an empty one.
std::string nombre_de_mapeo(const std::string& nombre);
// The header texts as stored, in one text.
std::string encabezados_unidos(const std::vector<std::string>& h);
// A format from its stored row.
MapeoImportacion mapeo_de_registro(const Record& r);

}  // namespace quorvi
