#pragma once
// The doctors' and companies' sheet readers, which turn a workbook into preview records, and the
// import of the ticked preview records into a period.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/record.h"
#include "import/preview_store.h"

namespace quorvi {

// Receives each preview record as soon as it is read, with its row id (its position in the
// preview list), for callers that want whole records. Amounts and the rate are numbers: `monto` and
// `ret` doubles, `pct` the rate in percent as a whole number; `mfmt` and `rfmt` are their display
// texts.
using PreviewSink = std::function<void(const PreviewRecord& rec, std::int64_t row_id)>;

// A row a reader skipped, or loaded unticked, for a reason the user should hear of. Rows whose
// cells are all blank and heading or totals rows (named "BENEFICIARIO", "TOTAL" or "TOTALES") are
// skipped without one.
struct SkippedRow {
    std::string hoja;    // the sheet's name
    std::int64_t fila;   // the row's number as the spreadsheet shows it, from 1
    std::string nombre;  // the name cell's value as text, trimmed; empty when it has none
    std::string motivo;  // why, in Spanish: "Sin nombre", "Sin RIF", "Sin monto",
                         // "Monto no numerico: 1.500,00", "Monto cero o negativo",
                         // "Monto infinito o invalido", "Monto logico", "Monto con fecha",
                         // "Monto ambiguo: 4.250 se leyo como 4.25"
    // A row loaded but left unticked, for the user to check, rather than left out: its row id in
    // the preview. The reader does so with an amount text that may have been meant in thousands
    // (monto_ambiguo). -1 for a row left out.
    std::int64_t id_vista = -1;
};
// Receives each skipped row as soon as the reader passes it.
using SkipSink = std::function<void(const SkippedRow& row)>;

// Called now and then during a load with the number of rows in the preview so far; returns false
// to stop the load (the user cancelled it).
using LoadProgress = std::function<bool(std::size_t rows)>;

// Doctors' payment workbook ("Medicos (BNC)"): appends its rows to `out`. Only sheets whose name
// starts with a date are read. Returns false when `progress` stopped the load. On a failure the
// rows read before it stay in `out`.
bool leer_medicos(const std::string& path, PreviewStore& out, const SkipSink& on_skip = {},
                  const LoadProgress& progress = {});
// Companies' invoice workbook ("Empresas"), as leer_medicos.
bool leer_empresas(const std::string& path, PreviewStore& out, const SkipSink& on_skip = {},
                   const LoadProgress& progress = {});

// The same loads handing out records. Doctors' row ids count from 0, companies' from
// first_row_id.
void leer_medicos(const std::string& path, const PreviewSink& sink, const SkipSink& on_skip = {});
void leer_empresas(const std::string& path, std::int64_t first_row_id, const PreviewSink& sink,
                   const SkipSink& on_skip = {});

// The import and its checks below read a preview store (the window's preview) or a list of
// records; each row's position is its row id.

// Where the import will file one ticked row: left out, or under a beneficiary found by its name
// (the row has no valid RIF), or under its own RIF.
struct RowFiling {
    std::int64_t id = 0;      // row id
    bool omitida = false;     // left out: no valid RIF and no beneficiary found by its name
    bool por_nombre = false;  // filed under the beneficiary `nombre`, `rif` found by its name
    // By name, but that beneficiary's name only contains the row's: the import files the row there
    // only when the user accepts it (ImportChoices::por_nombre_parcial), and leaves it out
    // otherwise. A name equal to the row's, as stored names are written, needs no question.
    bool parcial = false;
    std::string rif;     // the RIF it is filed under, normalised; empty when left out
    std::string nombre;  // by name: that beneficiary's name
};

// Asked, with the ticked rows whose lines the period already holds (row ids, in ticked order),
// whether to import them again (true) or leave them out (false).
using AskRepeated = std::function<bool(const std::vector<std::int64_t>& rows)>;

// What the user answered to the questions before an import.
struct ImportChoices {
    // Rows not to import, such as lines the period already holds; not listed as left out.
    std::vector<std::int64_t> omitir;
    // Rows filed by part of a name (RowFiling::parcial) that the user accepted, as
    // revisar_beneficiarios gave them: each goes under that RIF, as long as the import still finds
    // the same one. Other such rows are left out.
    std::vector<RowFiling> por_nombre_parcial;
    // Rows the period already holds that the user chose to import again.
    std::vector<std::int64_t> repetidas_aceptadas;
    // When set, no line the period already holds is stored without asking: the import checks in
    // the same write transaction that stores the lines, so that it also finds the lines another
    // copy of the program stored since the user was asked. Finding rows that neither `omitir` nor
    // `repetidas_aceptadas` settles, it stores nothing, asks, and starts again with the answer.
    // Without it the import stores every row, held or not.
    AskRepeated preguntar_repetidas;
};

// Backs the database up, then stores the ticked preview records (ticked ids are positions in the
// preview, in the order the rows were added) as lines of the period, in one batch. Returns the
// number of lines stored. The caller makes the checks for an empty preview, a missing period and
// nothing ticked first.
std::int64_t importar_preview(const PreviewStore& preview, const std::vector<std::int64_t>& ticked,
                              std::int64_t periodo_id);
std::int64_t importar_preview(const std::vector<PreviewRecord>& preview,
                              const std::vector<std::int64_t>& ticked, std::int64_t periodo_id);

// A ticked row the import left out.
struct LeftOutRow {
    std::int64_t id = 0;  // row id
    std::string nombre;   // as in the preview
    std::string rif;      // as read, possibly empty or not valid
    double monto = 0;
    std::string motivo;  // in Spanish
};

struct ImportResult {
    std::int64_t registros = 0;  // lines stored
    std::vector<LeftOutRow> omitidas;
};

// importar_preview that also tells which ticked rows it left out and why, and follows the
// user's answers in `choices`. It backs up once, even when it starts again after a question.
ImportResult importar_preview_detalle(const PreviewStore& preview,
                                      const std::vector<std::int64_t>& ticked,
                                      std::int64_t periodo_id, const ImportChoices& choices = {});
ImportResult importar_preview_detalle(const std::vector<PreviewRecord>& preview,
                                      const std::vector<std::int64_t>& ticked,
                                      std::int64_t periodo_id, const ImportChoices& choices = {});

// --- Checks before an import, so that the window can ask the user. None writes anything. -------

// One entry per ticked row that is a position in the preview, in ticked order. The answers are the
// import's, beneficiaries the import would create on the way included; a row by part of a name is
// listed with the beneficiary it would go under, for the user to accept.
std::vector<RowFiling> revisar_beneficiarios(const PreviewStore& preview,
                                             const std::vector<std::int64_t>& ticked);
std::vector<RowFiling> revisar_beneficiarios(const std::vector<PreviewRecord>& preview,
                                             const std::vector<std::int64_t>& ticked);

// Ticked rows that the period already holds: a stored line with the same beneficiary (the one
// the row will be filed under, with the rows filed by part of a name in `por_nombre_parcial`),
// invoice number, control number, date and amount. Row ids in ticked order.
std::vector<std::int64_t> buscar_duplicados(const PreviewStore& preview,
                                            const std::vector<std::int64_t>& ticked,
                                            std::int64_t periodo_id,
                                            const std::vector<RowFiling>& por_nombre_parcial = {});
std::vector<std::int64_t> buscar_duplicados(const std::vector<PreviewRecord>& preview,
                                            const std::vector<std::int64_t>& ticked,
                                            std::int64_t periodo_id,
                                            const std::vector<RowFiling>& por_nombre_parcial = {});

// A ticked row dated in another month than its period's.
struct OutOfPeriodRow {
    std::int64_t id = 0;  // row id
    std::string fecha;    // DD/MM/YYYY
    std::string periodo;  // the month it belongs to, YYYYMM
};

// Ticked rows whose date, a real day written DD/MM/YYYY, falls outside the month of the period
// key (YYYYMM). Rows without such a date are not listed. In ticked order.
std::vector<OutOfPeriodRow> fechas_fuera_del_periodo(const PreviewStore& preview,
                                                     const std::vector<std::int64_t>& ticked,
                                                     const std::string& periodo);
std::vector<OutOfPeriodRow> fechas_fuera_del_periodo(const std::vector<PreviewRecord>& preview,
                                                     const std::vector<std::int64_t>& ticked,
                                                     const std::string& periodo);

// --- Concept codes and RIFs: warnings that never stop an import. --------------------------------

// A ticked row, in ticked order, whose code is for another person type than the beneficiary it will
// be filed under (the stored one, or the type a new one will get), with its warning
// (aviso_tipo_persona).
struct TypeMismatchRow {
    std::int64_t id = 0;  // row id
    std::string aviso;
};
std::vector<TypeMismatchRow> revisar_tipos_persona(const PreviewStore& preview,
                                                   const std::vector<std::int64_t>& ticked);
std::vector<TypeMismatchRow> revisar_tipos_persona(const std::vector<PreviewRecord>& preview,
                                                   const std::vector<std::int64_t>& ticked);

// The warning of each distinct RIF of the preview whose check digit is wrong (aviso_digito_rif), in
// the order the rows come.
std::vector<std::string> avisos_rif_preview(const PreviewStore& preview);
std::vector<std::string> avisos_rif_preview(const std::vector<PreviewRecord>& preview);

}  // namespace quorvi
