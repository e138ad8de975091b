#pragma once
// Corrections of a month by hand: one withholding line added, edited or deleted, a beneficiary's
// name, kind, category, RIF or active flag changed, and the state of a declared period. Each
// operation is one transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/record.h"
#include "rules/concepts.h"

namespace quorvi {

inline constexpr const char* ORIGEN_MANUAL = "MANUAL";
inline constexpr const char* ESTADO_DECLARADO = "DECLARADO";

// A line as the user types it. The amount withheld and the sustraendo are not given: storage
// works them out as retencion_corregida says.
struct LineaManual {
    std::int64_t beneficiario_id = 0;
    std::string numero_factura;
    std::string numero_control;
    std::string fecha_operacion;  // DD/MM/YYYY, a real calendar day
    std::string codigo_concepto;
    double monto_operacion = 0;
    double porcentaje_retencion = 0;
};

// The catalogue of concept codes, by code: codigo, descripcion, tiene_sustraendo, then the facts
// of each code as get_conceptos gives them.
std::vector<Record> get_codigos_concepto();
// One period by id; an empty record when there is none.
PeriodRecord get_periodo(std::int64_t pid);
// One line with rif, nombre and tipo_persona of its beneficiary; an empty record when there is
// none.
WithholdingRecord get_retencion(std::int64_t rid);

// The withholding of a line at a tax unit, with the facts and the sustraendo flag of its code as
// `codigos` (get_codigos_concepto) gives them; a code the catalogue lacks computes on the whole
// amount without a sustraendo. A Tarifa N. 2 code counts `acumulado_previo`, the beneficiary's
// base already paid in the fiscal year (acumulado_tarifa2), and ignores the line's rate.
Retencion calculo_de_linea(const LineaManual& l, double valor_ut,
                           const std::vector<Record>& codigos, double acumulado_previo = 0);
// Its (withheld, sustraendo).
std::pair<double, double> retencion_de_linea(const LineaManual& l, double valor_ut,
                                             const std::vector<Record>& codigos,
                                             double acumulado_previo = 0);

// The withholding a correction stores, and the tax unit it was worked out with.
struct RetencionCorregida {
    double retenido = 0;
    double sustraendo = 0;
    std::optional<double> valor_ut;  // none: the line's stored figures, kept as they are
    double porcentaje = 0;           // the rate stored with it
};

// The one rule for the withholding of a line corrected by hand, which storage applies and the
// dialog shows live. A new line (`antes` null), or an edit that changes the amount, the concept
// code or the rate of the stored line `antes`, is worked out by retencion_de_linea at `valor_ut`,
// which callers take from valor_ut_vigente: the tax unit an import would use now, not the
// period's. An edit that keeps those three keeps the withholding stored, whatever tax unit it was
// worked out with, so that correcting a control number never changes an amount.
// `acumulado_previo` is the beneficiary's Tarifa N. 2 base in the fiscal year before the line.
RetencionCorregida retencion_corregida(const LineaManual& l, const WithholdingRecord* antes,
                                       double valor_ut, const std::vector<Record>& codigos,
                                       double acumulado_previo = 0);

// Adds a line to a period with origen "MANUAL", selected. Gives its id. Throws
// std::invalid_argument with a Spanish message for a date that is no calendar day, an amount or
// rate that is not a finite number at or above zero, or an empty invoice number; the engine
// refuses a period or beneficiary that does not exist. A Tarifa N. 2 line stores the rate of the
// last band it reaches.
std::int64_t agregar_retencion_manual(std::int64_t periodo_id, const LineaManual& l);
// Replaces the typed values of a line, and its withholding as retencion_corregida says; its
// period, origin and selection stay. Checks as agregar_retencion_manual does; throws
// std::runtime_error when the line no longer exists.
void editar_retencion(std::int64_t rid, const LineaManual& l);
// Deletes the lines of the given ids in one transaction; gives how many existed and were deleted.
std::size_t eliminar_retenciones(const std::vector<std::int64_t>& ids);

// Changes a beneficiary's RIF (normalised), name (trimmed, upper-cased), kind and category. Throws
// std::invalid_argument for an invalid RIF or an empty name, and std::runtime_error when another
// beneficiary holds the RIF or the beneficiary does not exist.
void actualizar_beneficiario(std::int64_t id, const std::string& rif, const std::string& nombre,
                             const std::string& tipo, const std::string& cat);
// Sets a beneficiary's activo flag. Beneficiaries are never deleted: their lines keep them.
void set_beneficiario_activo(std::int64_t id, bool activo);
// How many withholding lines name the beneficiary, in every period.
std::int64_t contar_retenciones_beneficiario(std::int64_t id);

// Marks a period declared: estado "DECLARADO" and fecha_declaracion the local time now.
void marcar_declarado(std::int64_t pid);
// Whether a period record is declared.
bool es_declarado(const PeriodRecord& p);

}  // namespace quorvi
