#pragma once
// The storage of an agent's data behind one interface, with two back ends: the SQLite file
// (SqliteStorage, the default) and the agent's schema on the office's PostgreSQL server
// (PgStorage). The free functions of the same names (operations.h, summaries.h, schema.h,
// line_list.h, corrections.h, line_batches.h, concepts.h, agent_settings.h, vouchers.h,
// mappings.h) forward to the back end in use, so their callers never know which one it is.
// Operations about the file itself (backups, inspecting the file, its schema) are not part of it.
//
// Every operation means what its free function's comment says; both back ends give the same
// records (column names, order and value kinds) and refuse the same things.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/concepts.h"
#include "database/corrections.h"
#include "database/line_list.h"
#include "database/mappings.h"
#include "database/operations.h"
#include "database/record.h"
#include "database/summaries.h"
#include "database/vouchers.h"

namespace quorvi {

class Storage {
public:
    virtual ~Storage() = default;

    virtual void init_db() = 0;

    virtual ConfigRecord get_config() = 0;
    virtual double valor_ut_vigente() = 0;
    virtual void update_config(const std::vector<std::pair<std::string, Value>>& kw) = 0;
    virtual PeriodRecord get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                               std::optional<double> valor_ut = std::nullopt) = 0;
    virtual std::vector<PeriodRecord> get_all_periodos() = 0;
    virtual BeneficiaryRecord get_or_create_beneficiario(const std::string& rif,
                                                         const std::string& nombre,
                                                         const std::string& tipo = "PNR",
                                                         const std::string& cat = "MEDICO") = 0;
    virtual std::optional<BeneficiaryRecord> find_beneficiario_by_rif(const std::string& rif) = 0;
    virtual std::vector<BeneficiaryRecord> get_all_beneficiarios(bool activos = true) = 0;

    virtual void insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id,
                                    const std::string& fac, const std::string& ctrl,
                                    const std::string& fecha, const std::string& cod, double monto,
                                    double pct, double ret, double sust,
                                    const std::string& origen = "IMPORTADO") = 0;
    virtual void insertar_retenciones_batch(const std::vector<BatchEntry>& registros) = 0;
    virtual std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id,
                                                                   bool solo_sel = false) = 0;
    virtual void eliminar_retenciones_periodo(std::int64_t pid) = 0;
    virtual void toggle_seleccion(std::int64_t rid, bool val) = 0;
    virtual void seleccionar_todos(std::int64_t pid, bool val) = 0;

    virtual std::vector<std::size_t> lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                                      const std::vector<ImportLine>& lineas) = 0;
    virtual std::vector<std::size_t> guardar_importacion(const std::vector<NewBeneficiary>& nuevos,
                                                         const std::vector<ImportLine>& lineas) = 0;

    virtual PeriodSummary get_resumen_periodo(std::int64_t pid, bool solo_sel = false) = 0;

    // --- Listing and summaries (line_list.h, summaries.h) ---
    virtual LineList listar_retenciones_periodo(std::int64_t periodo_id, bool solo_sel = false) = 0;
    virtual ResumenesPeriodo get_resumenes_periodo(std::int64_t pid) = 0;
    virtual std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid,
                                                                 bool solo_sel = false) = 0;
    virtual std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid,
                                                                         bool solo_sel = false) = 0;
    virtual void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                               std::int64_t nreg, double tmonto, double tret) = 0;
    virtual std::vector<XmlHistoryRecord> get_historial_xml(
        std::optional<std::int64_t> pid = std::nullopt) = 0;

    // --- Corrections and batches of lines (corrections.h, line_batches.h) ---
    virtual PeriodRecord get_periodo(std::int64_t pid) = 0;
    virtual WithholdingRecord get_retencion(std::int64_t rid) = 0;
    virtual std::int64_t agregar_retencion_manual(std::int64_t periodo_id,
                                                  const LineaManual& l) = 0;
    virtual void editar_retencion(std::int64_t rid, const LineaManual& l) = 0;
    virtual std::size_t eliminar_retenciones(const std::vector<std::int64_t>& ids) = 0;
    virtual void actualizar_beneficiario(std::int64_t id, const std::string& rif,
                                         const std::string& nombre, const std::string& tipo,
                                         const std::string& cat) = 0;
    virtual void set_beneficiario_activo(std::int64_t id, bool activo) = 0;
    virtual std::int64_t contar_retenciones_beneficiario(std::int64_t id) = 0;
    virtual void marcar_declarado(std::int64_t pid) = 0;
    virtual std::vector<WithholdingRecord> quitar_retenciones(
        const std::vector<std::int64_t>& ids) = 0;
    virtual std::vector<WithholdingRecord> quitar_retenciones_periodo(std::int64_t pid) = 0;
    virtual std::size_t reponer_retenciones(const std::vector<WithholdingRecord>& rows) = 0;
    virtual void seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val) = 0;

    // --- Concept codes (concepts.h) ---
    virtual std::vector<Record> get_conceptos() = 0;
    virtual DatosConcepto datos_codigo(const std::string& codigo) = 0;
    virtual void actualizar_concepto(const std::string& codigo, double base_pct,
                                     std::optional<double> porcentaje) = 0;
    virtual int restaurar_conceptos_decreto() = 0;
    virtual int get_mes_inicio_ejercicio() = 0;
    virtual void set_mes_inicio_ejercicio(int mes) = 0;
    virtual double acumulado_tarifa2(std::int64_t beneficiario_id, std::int64_t periodo_id,
                                     std::optional<std::int64_t> antes_de_linea = std::nullopt) = 0;
    virtual std::unordered_map<std::int64_t, double> acumulados_tarifa2_periodo(
        std::int64_t periodo_id) = 0;
    virtual bool codigo_tiene_sustraendo(const Value& codigo) = 0;

    // --- Beneficiaries by name, the agent's settings, vouchers, import formats ---
    virtual std::optional<BeneficiaryRecord> find_beneficiario_by_name(
        const std::string& nombre) = 0;
    virtual BusquedaPorNombre buscar_beneficiario_por_nombre(const std::string& nombre) = 0;
    virtual std::string get_ajuste_agente(const std::string& clave) = 0;
    virtual void set_ajustes_agente(
        const std::vector<std::pair<std::string, std::string>>& valores) = 0;
    virtual std::vector<IssuedVoucher> emitir_comprobantes(
        const std::vector<VoucherToIssue>& vouchers) = 0;
    virtual std::vector<Record> get_comprobantes_emitidos() = 0;
    virtual std::vector<MapeoImportacion> get_mapeos() = 0;
    virtual std::int64_t guardar_mapeo(const MapeoImportacion& m) = 0;
    virtual void renombrar_mapeo(std::int64_t id, const std::string& nombre) = 0;
    virtual void eliminar_mapeo(std::int64_t id) = 0;
    virtual std::vector<Record> get_catalogo_conceptos() = 0;

    // Which data is in use, for the status line: the file's path, or the server, database and
    // schema. Never a password.
    virtual std::string descripcion() const = 0;
};

// The back end in use. A shared copy: a switch by another thread meanwhile leaves this object
// alive until the caller lets it go. Without a switch, a SqliteStorage on the base directory's
// file.
std::shared_ptr<Storage> storage();
// Puts a back end in use for every later operation; an empty pointer goes back to the file.
void usar_storage(std::shared_ptr<Storage> s);
// Goes back to the base directory's file.
void usar_archivo();
// Whether the back end in use is the SQLite file. The operations that only the file offers open it
// only then (get_connection refuses otherwise).
bool archivo_en_uso();

}  // namespace quorvi
