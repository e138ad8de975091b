#pragma once
// The monthly declaration of ISLR withholdings: its text, its totals, the file and its history row.

#include <cstdint>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

struct Declaracion {
    std::vector<std::string> lineas;  // the document's lines, without line ends
    std::int64_t registros = 0;       // withholding lines written
    double total_monto = 0;           // sum of monto_operacion, in line order
    double total_ret = 0;             // sum of monto_retenido, in line order
};

// Builds the document from the agent's RIF, the period key and the selected lines, in their order.
// Throws std::runtime_error naming the line when an amount or rate is not finite.
Declaracion construir_declaracion(const std::string& rif_agente, const std::string& periodo,
                                  const std::vector<WithholdingRecord>& lineas);

// The agent's RIF for the declaration: rif_agente as stored (an empty text stays empty), or
// "J000000000" when the configuration has no row.
std::string rif_agente_config(const ConfigRecord& config);

// "XML_relacionRetencionesISLR_<periodo>.xml"
std::string nombre_archivo_xml(const std::string& periodo);

struct ResultadoXml {
    std::string nombre_archivo;
    std::string ruta;  // full path of the file written
    std::int64_t registros = 0;
    double total_monto = 0;
    double total_ret = 0;
};

// Writes the declaration into the folder (created with its parents when missing) in ISO-8859-1
// with CR LF after every line, replacing a file of the same name atomically; then records it with
// registrar_xml and remembers the folder with update_config. The whole text is checked against
// ISO-8859-1 before any folder or file is touched: a character it cannot hold (or a byte that is
// not UTF-8) throws std::runtime_error naming it and its line's invoice. Throws on any failure; a
// failure before the rename leaves an earlier file of that name as it was, and nothing is recorded.
ResultadoXml escribir_declaracion(const Declaracion& decl, std::int64_t periodo_id,
                                  const std::string& periodo, const std::string& carpeta);

}  // namespace quorvi
