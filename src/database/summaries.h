#pragma once
// Totals of a period and the history of generated declarations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

// Every line of the period, or with solo_sel only the lines selected for the declaration.
PeriodSummary get_resumen_periodo(std::int64_t pid, bool solo_sel = false);
// Both summaries of a period at once, read in one pass over its lines: every line, and the lines
// selected for the declaration, as get_resumen_periodo gives them.
struct ResumenesPeriodo {
    PeriodSummary todas;
    PeriodSummary seleccionadas;
};
ResumenesPeriodo get_resumenes_periodo(std::int64_t pid);
std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid, bool solo_sel = false);
std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid,
                                                             bool solo_sel = false);
void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                   std::int64_t nreg, double tmonto, double tret);
// All rows when pid is absent or 0.
std::vector<XmlHistoryRecord> get_historial_xml(std::optional<std::int64_t> pid = std::nullopt);

}  // namespace quorvi
