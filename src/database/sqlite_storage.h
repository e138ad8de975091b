/*
 * Implements each operation of Storage on the SQLite file, with the definitions spread by subject
 * over several sources. The free functions reach it through storage(), which creates one on first
 * use when no other back end was set. The class has no fields: what one call leaves for the next
 * is in the file itself, so objects are interchangeable. Its members are pure virtual in Storage,
 * so an operation added there must be declared and defined for this class too, or storage() can no
 * longer create it.
 */
#pragma once
// The SQLite file back end: the database file of the base directory (get_db_path, read at each
// operation), a connection of its own for every operation (get_connection: WAL, foreign keys on).
// Its members run only while the file is the storage in use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/storage.h"

namespace quorvi {

// usar_storage recognizes this type with a dynamic_cast to decide whether the file is in use, so
// any object of it counts as the file.
class SqliteStorage final : public Storage {
public:
    // Defined in schema.cpp, beside the tables it creates.
    void init_db() override;

    // The record is a copy made at the time of the call; a later update_config does not show in
    // it.
    ConfigRecord get_config() override;
    double valor_ut_vigente() override;
    // Throws std::invalid_argument for a name that is not a column of the settings table.
    void update_config(const std::vector<std::pair<std::string, Value>>& kw) override;
    // Default arguments here and below repeat those of Storage. They are chosen by the static type
    // of the caller's pointer, not by the object, so a change in one class only would make the
    // same call mean two things.
    PeriodRecord get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                       std::optional<double> valor_ut = std::nullopt) override;
    std::vector<PeriodRecord> get_all_periodos() override;
    BeneficiaryRecord get_or_create_beneficiario(const std::string& rif, const std::string& nombre,
                                                 const std::string& tipo = "PNR",
                                                 const std::string& cat = "MEDICO") override;
    // An empty optional means no beneficiary has that RIF; unlike get_or_create_beneficiario, this
    // never creates one.
    std::optional<BeneficiaryRecord> find_beneficiario_by_rif(const std::string& rif) override;
    // By default only the active ones; pass false to include the rest.
    std::vector<BeneficiaryRecord> get_all_beneficiarios(bool activos = true) override;

    void insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id, const std::string& fac,
                            const std::string& ctrl, const std::string& fecha,
                            const std::string& cod, double monto, double pct, double ret,
                            double sust, const std::string& origen = "IMPORTADO") override;
    void insertar_retenciones_batch(const std::vector<BatchEntry>& registros) override;
    // With solo_sel, only lines whose seleccionado is 1.
    std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id,
                                                           bool solo_sel = false) override;
    void eliminar_retenciones_periodo(std::int64_t pid) override;
    void toggle_seleccion(std::int64_t rid, bool val) override;
    void seleccionar_todos(std::int64_t pid, bool val) override;

    // The positions index lineas, counted from 0, and are not row ids. Nothing is written.
    std::vector<std::size_t> lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                              const std::vector<ImportLine>& lineas) override;
    // Repeated lines are reported by the result, not by an exception: a caller that ignores it
    // could take an import that stored nothing for a finished one.
    std::vector<std::size_t> guardar_importacion(const std::vector<NewBeneficiary>& nuevos,
                                                 const std::vector<ImportLine>& lineas) override;

    // Defined in summaries.cpp, beside the aggregates it registers.
    PeriodSummary get_resumen_periodo(std::int64_t pid, bool solo_sel = false) override;

    // Defined in line_list.cpp and summaries.cpp, beside their helpers.
    LineList listar_retenciones_periodo(std::int64_t periodo_id, bool solo_sel = false) override;
    // Totals of all lines and of the selected ones, taken in a single query, so both halves
    // describe the same state of the period.
    ResumenesPeriodo get_resumenes_periodo(std::int64_t pid) override;
    // One record per code, ordered by code. A code missing from the catalogue still appears,
    // without its description.
    std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid,
                                                         bool solo_sel = false) override;
    // Largest operation total first, the lower id first on a tie. Lines whose beneficiary has no
    // row are left out, so these totals can add up to less than the period's.
    std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid,
                                                                 bool solo_sel = false) override;
    // Stores the count and totals exactly as passed, without recomputing them from the lines; the
    // date is the engine's local time.
    void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                       std::int64_t nreg, double tmonto, double tret) override;
    // Newest first. An empty pid and 0 both mean every period.
    std::vector<XmlHistoryRecord> get_historial_xml(
        std::optional<std::int64_t> pid = std::nullopt) override;

    // Defined in corrections.cpp and line_batches.cpp.
    PeriodRecord get_periodo(std::int64_t pid) override;
    WithholdingRecord get_retencion(std::int64_t rid) override;
    std::int64_t agregar_retencion_manual(std::int64_t periodo_id, const LineaManual& l) override;
    void editar_retencion(std::int64_t rid, const LineaManual& l) override;
    std::size_t eliminar_retenciones(const std::vector<std::int64_t>& ids) override;
    void actualizar_beneficiario(std::int64_t id, const std::string& rif, const std::string& nombre,
                                 const std::string& tipo, const std::string& cat) override;
    void set_beneficiario_activo(std::int64_t id, bool activo) override;
    std::int64_t contar_retenciones_beneficiario(std::int64_t id) override;
    void marcar_declarado(std::int64_t pid) override;
    // Returns the same record type that reponer_retenciones takes, whereas eliminar_retenciones
    // gives back only a number.
    std::vector<WithholdingRecord> quitar_retenciones(
        const std::vector<std::int64_t>& ids) override;
    std::vector<WithholdingRecord> quitar_retenciones_periodo(std::int64_t pid) override;
    std::size_t reponer_retenciones(const std::vector<WithholdingRecord>& rows) override;
    void seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val) override;

    // Defined in concepts.cpp (codigo_tiene_sustraendo in operations.cpp).
    std::vector<Record> get_conceptos() override;
    DatosConcepto datos_codigo(const std::string& codigo) override;
    void actualizar_concepto(const std::string& codigo, double base_pct,
                             std::optional<double> porcentaje) override;
    int restaurar_conceptos_decreto() override;
    int get_mes_inicio_ejercicio() override;
    void set_mes_inicio_ejercicio(int mes) override;
    double acumulado_tarifa2(std::int64_t beneficiario_id, std::int64_t periodo_id,
                             std::optional<std::int64_t> antes_de_linea = std::nullopt) override;
    // Look ids up with find: operator[] on the returned map would add a 0.0 for an id that is not
    // in it.
    std::unordered_map<std::int64_t, double> acumulados_tarifa2_periodo(
        std::int64_t periodo_id) override;
    // Takes a Value, which may hold null, a number or a text, so a record's column can be passed
    // as it is.
    bool codigo_tiene_sustraendo(const Value& codigo) override;

    // Defined in operations.cpp, agent_settings.cpp, vouchers.cpp and mappings.cpp.
    std::optional<BeneficiaryRecord> find_beneficiario_by_name(const std::string& nombre) override;
    BusquedaPorNombre buscar_beneficiario_por_nombre(const std::string& nombre) override;
    std::string get_ajuste_agente(const std::string& clave) override;
    // A list of pairs, not a map: it keeps the caller's order and can carry the same key twice.
    void set_ajustes_agente(
        const std::vector<std::pair<std::string, std::string>>& valores) override;
    std::vector<IssuedVoucher> emitir_comprobantes(
        const std::vector<VoucherToIssue>& vouchers) override;
    std::vector<Record> get_comprobantes_emitidos() override;
    std::vector<MapeoImportacion> get_mapeos() override;
    std::int64_t guardar_mapeo(const MapeoImportacion& m) override;
    void renombrar_mapeo(std::int64_t id, const std::string& nombre) override;
    void eliminar_mapeo(std::int64_t id) override;
    std::vector<Record> get_catalogo_conceptos() override;

    // The file's path.
    std::string descripcion() const override;
};

}  // namespace quorvi
