#pragma once
// One withholding agent's data on the office's PostgreSQL server: the agent's own schema, and the
// storage operations of the SQLite file (operations.h, summaries.h) over it, with the same names,
// arguments, results and record layouts, value kinds included. Every value travels as a parameter;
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
#include <utility>
#include <vector>

#include "database/operations.h"
#include "database/pg_connection.h"
#include "database/record.h"

namespace quorvi {

class PgStorage {
public:
    // Connects; the schema need not exist before init_db.
    PgStorage(const PgSettings& settings, std::string schema,
              std::optional<std::string_view> password = std::nullopt);

    const std::string& schema() const { return schema_; }

    // Creates the schema, its tables, indexes and seed where missing (pg_init_db).
    void init_db();

    ConfigRecord get_config();
    double valor_ut_vigente();
    void update_config(const std::vector<std::pair<std::string, Value>>& kw);
    PeriodRecord get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                       std::optional<double> valor_ut = std::nullopt);
    std::vector<PeriodRecord> get_all_periodos();
    BeneficiaryRecord get_or_create_beneficiario(const std::string& rif, const std::string& nombre,
                                                 const std::string& tipo = "PNR",
                                                 const std::string& cat = "MEDICO");
    std::optional<BeneficiaryRecord> find_beneficiario_by_rif(const std::string& rif);
    std::vector<BeneficiaryRecord> get_all_beneficiarios(bool activos = true);

    // One bulk load: all lines or, when the server refuses one, none.
    void insertar_retenciones_batch(const std::vector<BatchEntry>& registros);
    std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id,
                                                           bool solo_sel = false);
    void eliminar_retenciones_periodo(std::int64_t pid);
    void toggle_seleccion(std::int64_t rid, bool val);
    void seleccionar_todos(std::int64_t pid, bool val);

    std::vector<std::size_t> lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                              const std::vector<ImportLine>& lineas);
    // As the SQLite one. Each period of the lines is locked for the transaction
    // (lock_for_transaction) before the check of repeated lines, so two copies importing into one
    // period store one after the other, the second seeing the lines of the first.
    std::vector<std::size_t> guardar_importacion(const std::vector<NewBeneficiary>& nuevos,
                                                 const std::vector<ImportLine>& lineas);

    PeriodSummary get_resumen_periodo(std::int64_t pid, bool solo_sel = false);

private:
    // The connection, connected again when it was lost since the last operation.
    PgConnection& db();

    PgConnection conn_;
    std::string schema_;
};

}  // namespace quorvi
