#pragma once
// Storage: the database file beside the executable, its schema and seed, every query, backups.
// Every operation opens its own connection, binds every value, commits once when it wrote and
// closes the connection before it returns; errors of the engine reach the caller as exceptions.

#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/record.h"

namespace SQLite {
class Database;
}

namespace quorvi {

inline constexpr const char* DB_NAME = "quorvi_retenciones.db";
inline constexpr const char* BACKUP_PREFIX = "quorvi_retenciones_bk_";
inline constexpr int BACKUPS_KEPT = 5;

// The folder of the running executable, or the folder set with set_base_dir.
std::filesystem::path _base_dir();
// Points the base directory elsewhere (tests); an empty path goes back to the executable's folder.
void set_base_dir(const std::filesystem::path& dir);

// The local clock, replaceable in tests. local_now() gives the broken-down local time.
std::tm local_now();
void set_clock(std::function<std::tm()> clock);  // empty function: the real clock again
// "YYYY-MM-DD HH:MM:SS" of local_now().
std::string timestamp_now();

std::string get_db_path();
// Asks the allocator to keep freed memory for reuse rather than hand it back to the system. Pages
// rebuild lists of 100,000 records on every visit; on fresh memory each first touch of a page costs
// a fault, which here is most of the time of such a list. Called once at program start.
void keep_freed_memory();
// An open connection with journal mode WAL and foreign keys on.
std::unique_ptr<SQLite::Database> get_connection();
void init_db();
void backup_db();
// The text to show the user for a failure. A database that another program keeps busy or locked
// past the busy timeout gets a Spanish explanation instead of the engine's English text; every
// other failure keeps its own text.
std::string texto_error(const std::exception& e);

// --- Configuration, periods, beneficiaries -------------------------------------------------------
ConfigRecord get_config();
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
std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id,
                                                       bool solo_sel = false);
void eliminar_retenciones_periodo(std::int64_t pid);
void toggle_seleccion(std::int64_t rid, bool val);
void seleccionar_todos(std::int64_t pid, bool val);

// --- Summaries and history -----------------------------------------------------------------------
PeriodSummary get_resumen_periodo(std::int64_t pid);
std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid);
std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid);
void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                   std::int64_t nreg, double tmonto, double tret);
// All rows when pid is absent or 0.
std::vector<XmlHistoryRecord> get_historial_xml(std::optional<std::int64_t> pid = std::nullopt);

// --- Concept catalogue ---------------------------------------------------------------------------
// The code as text, padded on the left with "0" to three characters, looked up exactly.
bool codigo_tiene_sustraendo(const Value& codigo);

}  // namespace quorvi
