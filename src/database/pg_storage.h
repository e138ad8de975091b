#pragma once
// One withholding agent's data on the office's PostgreSQL server: the agent's own schema, and the
// storage interface (storage.h) over it, with the SQLite file's names, arguments, results and
// record layouts, value kinds included. Every value travels as a parameter;
// the schema's name reaches SQL only quoted.
//
// One connection, held for the object's life and connected again before an operation when it was
// lost. Each operation that writes commits before it returns; a failure rolls its transaction back
// and reaches the caller as std::runtime_error with a Spanish text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/operations.h"
#include "database/pg_connection.h"
#include "database/record.h"
#include "database/storage.h"

namespace quorvi {

class PgStorage final : public Storage {
public:
    // Connects; the schema need not exist before init_db.
    PgStorage(const PgSettings& settings, std::string schema,
              std::optional<std::string_view> password = std::nullopt);

    const std::string& schema() const { return schema_; }

    // Creates the schema, its tables, indexes and seed where missing (pg_init_db).
    void init_db() override;

    ConfigRecord get_config() override;
    double valor_ut_vigente() override;
    void update_config(const std::vector<std::pair<std::string, Value>>& kw) override;
    PeriodRecord get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                       std::optional<double> valor_ut = std::nullopt) override;
    std::vector<PeriodRecord> get_all_periodos() override;
    BeneficiaryRecord get_or_create_beneficiario(const std::string& rif, const std::string& nombre,
                                                 const std::string& tipo = "PNR",
                                                 const std::string& cat = "MEDICO") override;
    std::optional<BeneficiaryRecord> find_beneficiario_by_rif(const std::string& rif) override;
    std::vector<BeneficiaryRecord> get_all_beneficiarios(bool activos = true) override;

    // A batch of one line.
    void insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id, const std::string& fac,
                            const std::string& ctrl, const std::string& fecha,
                            const std::string& cod, double monto, double pct, double ret,
                            double sust, const std::string& origen = "IMPORTADO") override;
    // One bulk load: all lines or, when the server refuses one, none.
    void insertar_retenciones_batch(const std::vector<BatchEntry>& registros) override;
    std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id,
                                                           bool solo_sel = false) override;
    void eliminar_retenciones_periodo(std::int64_t pid) override;
    void toggle_seleccion(std::int64_t rid, bool val) override;
    void seleccionar_todos(std::int64_t pid, bool val) override;

    std::vector<std::size_t> lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                              const std::vector<ImportLine>& lineas) override;
    // As the SQLite one. Each period of the lines is locked for the transaction
    // (lock_for_transaction) before the check of repeated lines, so two copies importing into one
    // period store one after the other, the second seeing the lines of the first.
    std::vector<std::size_t> guardar_importacion(const std::vector<NewBeneficiary>& nuevos,
                                                 const std::vector<ImportLine>& lineas) override;

    PeriodSummary get_resumen_periodo(std::int64_t pid, bool solo_sel = false) override;

    // In pg_storage_summaries.cpp.
    LineList listar_retenciones_periodo(std::int64_t periodo_id, bool solo_sel = false) override;
    ResumenesPeriodo get_resumenes_periodo(std::int64_t pid) override;
    std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid,
                                                         bool solo_sel = false) override;
    std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid,
                                                                 bool solo_sel = false) override;
    void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                       std::int64_t nreg, double tmonto, double tret) override;
    std::vector<XmlHistoryRecord> get_historial_xml(
        std::optional<std::int64_t> pid = std::nullopt) override;

    // In pg_storage_corrections.cpp.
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
    std::vector<WithholdingRecord> quitar_retenciones(
        const std::vector<std::int64_t>& ids) override;
    std::vector<WithholdingRecord> quitar_retenciones_periodo(std::int64_t pid) override;
    std::size_t reponer_retenciones(const std::vector<WithholdingRecord>& rows) override;
    void seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val) override;

    // In pg_storage_concepts.cpp.
    std::vector<Record> get_conceptos() override;
    DatosConcepto datos_codigo(const std::string& codigo) override;
    void actualizar_concepto(const std::string& codigo, double base_pct,
                             std::optional<double> porcentaje) override;
    int restaurar_conceptos_decreto() override;
    int get_mes_inicio_ejercicio() override;
    void set_mes_inicio_ejercicio(int mes) override;
    double acumulado_tarifa2(std::int64_t beneficiario_id, std::int64_t periodo_id,
                             std::optional<std::int64_t> antes_de_linea = std::nullopt) override;
    std::unordered_map<std::int64_t, double> acumulados_tarifa2_periodo(
        std::int64_t periodo_id) override;
    bool codigo_tiene_sustraendo(const Value& codigo) override;

    // In pg_storage_registers.cpp.
    std::optional<BeneficiaryRecord> find_beneficiario_by_name(const std::string& nombre) override;
    BusquedaPorNombre buscar_beneficiario_por_nombre(const std::string& nombre) override;
    std::string get_ajuste_agente(const std::string& clave) override;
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

    // "servidor HOST:PORT, base DATABASE, esquema SCHEMA".
    std::string descripcion() const override;

private:
    // The connection, connected again when it was lost since the last operation.
    PgConnection& db();

    // In pg_storage_versions.cpp. Several accountants change the same period: a tick, an edit or
    // a delete checks that each line it touches still has the version (the server's xmin) this
    // window showed, so that another's change meanwhile is reported (LineaCambiada) and not
    // overwritten. The versions are those of the period the pages listed last, noted when it is
    // listed, when a line is read for editing and after each write of this window; a line not
    // shown is not checked.
    //
    // Notes the versions of a result's lines: ids in column `id_col`, versions in the next one.
    void note_shown(const PgResult& r, int id_col);
    // Locks the lines `ids` until the transaction ends; throws LineaCambiada when one that was
    // shown has been changed or deleted since.
    void lock_shown(PgConnection& c, const std::vector<std::int64_t>& ids);
    // Locks every line of the period until the transaction ends; when it is the period shown,
    // throws LineaCambiada when one of its lines has been changed or added since.
    void lock_shown_period(PgConnection& c, std::int64_t pid);

    PgConnection conn_;
    std::string schema_;
    std::string descripcion_;
    std::unordered_map<std::int64_t, std::int64_t> shown_;
    std::int64_t shown_period_ = -1;
};

}  // namespace quorvi
