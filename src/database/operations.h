#pragma once
// The data operations: the configuration, periods, beneficiaries, withholding lines and the
// concept catalogue. They run on the back end in use (storage.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/record.h"

namespace quorvi {

// On the office's server: another accountant changed or deleted a line after this window last
// showed it, so the tick, edit or delete asked for was not stored (nothing of it). The text names
// the line and what it holds now; the window shows it and lists the period again.
class LineaCambiada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- Configuration, periods, beneficiaries -------------------------------------------------------
// The tax unit of a configuration that has none.
inline constexpr double VALOR_UT_POR_DEFECTO = 43.0;

ConfigRecord get_config();
// The tax unit every calculation uses now (an import, a line corrected by hand): the
// configuration's, VALOR_UT_POR_DEFECTO when it has none. A period's own tax unit is only shown.
double valor_ut_vigente();
// Named values in order; every name must be a column of configuracion, or it throws and changes
// nothing.
void update_config(const std::vector<std::pair<std::string, Value>>& kw);
PeriodRecord get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                   std::optional<double> valor_ut = std::nullopt);
std::vector<PeriodRecord> get_all_periodos();
BeneficiaryRecord get_or_create_beneficiario(const std::string& rif, const std::string& nombre,
                                             const std::string& tipo = "PNR",
                                             const std::string& cat = "MEDICO");
std::optional<BeneficiaryRecord> find_beneficiario_by_name(const std::string& nombre);
// What a name finds for a line without a usable RIF: the first beneficiary (by id) whose name,
// trimmed, upper-cased and composed as stored names are, is the given name made so; and the first
// whose name contains it, as find_beneficiario_by_name finds it. Neither for an empty name.
struct BusquedaPorNombre {
    std::optional<BeneficiaryRecord> igual;
    std::optional<BeneficiaryRecord> contiene;
};
BusquedaPorNombre buscar_beneficiario_por_nombre(const std::string& nombre);
// The beneficiary of a RIF, normalised first as get_or_create_beneficiario does.
std::optional<BeneficiaryRecord> find_beneficiario_by_rif(const std::string& rif);
std::vector<BeneficiaryRecord> get_all_beneficiarios(bool activos = true);

// --- Withholding lines ---------------------------------------------------------------------------
struct BatchEntry {
    std::int64_t periodo_id = 0;
    std::int64_t beneficiario_id = 0;
    std::string numero_factura;
    std::string numero_control;
    std::string fecha_operacion;
    std::string codigo_concepto;
    double monto_operacion = 0;
    double porcentaje_retencion = 0;
    double monto_retenido = 0;
    double sustraendo = 0;
    std::string origen;
};

void insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id, const std::string& fac,
                        const std::string& ctrl, const std::string& fecha, const std::string& cod,
                        double monto, double pct, double ret, double sust,
                        const std::string& origen = "IMPORTADO");
void insertar_retenciones_batch(const std::vector<BatchEntry>& registros);

// --- Import --------------------------------------------------------------------------------------
// A beneficiary an import creates, with the values get_or_create_beneficiario would store.
struct NewBeneficiary {
    std::string rif;     // normalised
    std::string nombre;  // trimmed, upper-case, NFC
    std::string tipo_persona = "PNR";
    std::string categoria = "MEDICO";
};

// A line of an import. With `nuevo`, it is filed under that new beneficiary of the same import
// (an index into its list) and `linea.beneficiario_id` is not read. With `unica`, it is stored only
// when its period does not hold it yet (see guardar_importacion).
struct ImportLine {
    BatchEntry linea;
    std::optional<std::size_t> nuevo;
    bool unica = false;
};

// Positions in `lineas` of the lines their period already holds: a stored line of the same
// period with the same beneficiary, invoice number, control number, date and amount. A line filed
// under a new beneficiary is held only when another copy of the program stored that RIF, and such
// a line, meanwhile.
std::vector<std::size_t> lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                          const std::vector<ImportLine>& lineas);

// Creates the new beneficiaries in order and stores the lines, in one transaction: on any failure
// nothing of it is left. A RIF that another copy of the program stored meanwhile keeps that row.
// The lines marked `unica` are first checked as lineas_repetidas checks them, inside the same
// transaction, whose write lock keeps every other copy from storing one of them between the check
// and the store: when the periods hold any, nothing at all is stored and their positions are given
// back, in order. Gives none when it stored.
std::vector<std::size_t> guardar_importacion(const std::vector<NewBeneficiary>& nuevos,
                                             const std::vector<ImportLine>& lineas);

std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id,
                                                       bool solo_sel = false);
void eliminar_retenciones_periodo(std::int64_t pid);
void toggle_seleccion(std::int64_t rid, bool val);
void seleccionar_todos(std::int64_t pid, bool val);

// --- Concept catalogue ---------------------------------------------------------------------------
// The code as text, padded on the left with "0" to three characters, looked up exactly.
bool codigo_tiene_sustraendo(const Value& codigo);

}  // namespace quorvi
