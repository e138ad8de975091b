#pragma once
// Totals of a period and the history of generated declarations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

PeriodSummary get_resumen_periodo(std::int64_t pid);
std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid);
std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid);
void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                   std::int64_t nreg, double tmonto, double tret);
// All rows when pid is absent or 0.
std::vector<XmlHistoryRecord> get_historial_xml(std::optional<std::int64_t> pid = std::nullopt);

}  // namespace quorvi
