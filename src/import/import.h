#pragma once
// The doctors' and companies' sheet readers, which turn a workbook into preview records, and the
// import of the ticked preview records into a period.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

// Receives each preview record as soon as it is read, with its row id (its position in the
// preview list). Amounts and the rate are numbers: `monto` and `ret` doubles, `pct` the rate in
// percent as a whole number; `mfmt` and `rfmt` are their display texts.
using PreviewSink = std::function<void(const PreviewRecord& rec, std::int64_t row_id)>;

// A row a reader skipped for a reason the user should hear of. Rows whose cells are all blank and
// heading or totals rows (named "BENEFICIARIO", "TOTAL" or "TOTALES") are skipped without one.
struct SkippedRow {
    std::string hoja;    // the sheet's name
    std::int64_t fila;   // the row's number as the spreadsheet shows it, from 1
    std::string nombre;  // the name cell's value as text, trimmed; empty when it has none
    std::string motivo;  // why, in Spanish: "Sin nombre", "Sin RIF", "Sin monto",
                         // "Monto no numerico: 1.500,00", "Monto cero o negativo",
                         // "Monto infinito o invalido", "Monto logico", "Monto con fecha"
};
// Receives each skipped row as soon as the reader passes it.
using SkipSink = std::function<void(const SkippedRow& row)>;

// Doctors' payment workbook ("Medicos (BNC)"). Row ids count from 0.
void leer_medicos(const std::string& path, const PreviewSink& sink, const SkipSink& on_skip = {});
// Companies' invoice workbook ("Empresas"). Row ids count from first_row_id.
void leer_empresas(const std::string& path, std::int64_t first_row_id, const PreviewSink& sink,
                   const SkipSink& on_skip = {});

// Backs the database up, then stores the ticked preview records (ticked ids are positions in the
// preview, in the order the rows were added) as lines of the period, in one batch. Returns the
// number of lines stored. The caller makes the checks for an empty preview, a missing period and
// nothing ticked first.
std::int64_t importar_preview(const std::vector<PreviewRecord>& preview,
                              const std::vector<std::int64_t>& ticked, std::int64_t periodo_id);

}  // namespace quorvi
