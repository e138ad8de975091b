#pragma once
// The monthly declaration of ISLR withholdings: its text, its totals, the file and its history row.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/concepts.h"
#include "database/line_list.h"
#include "database/record.h"

namespace quorvi {

struct Declaracion {
    std::vector<std::string> lineas;  // the document's lines, without line ends
    std::int64_t registros = 0;       // withholding lines written
    double total_monto = 0;           // sum of monto_operacion (SumaCentimos)
    double total_ret = 0;             // sum of monto_retenido (SumaCentimos)
};

// Builds the document from the agent's RIF, the period key and the selected lines, in their order,
// each line declared as one DetalleRetencion of its monto_operacion at its porcentaje_retencion.
// Throws std::runtime_error naming the line's invoice when an amount or rate is not finite, or
// when a text holds a character that ISO-8859-1 or XML cannot hold, or bytes that are not UTF-8;
// so a declaration it returns can always be written.
Declaracion construir_declaracion(const std::string& rif_agente, const std::string& periodo,
                                  const std::vector<WithholdingRecord>& lineas);
// The same with each line declared in the parts `porciones` gives it. The totals and the count
// stay those of the lines.
Declaracion construir_declaracion(const std::string& rif_agente, const std::string& periodo,
                                  const std::vector<WithholdingRecord>& lineas,
                                  const PorcionesDeLinea& porciones);

// A selected line that a declaration should not carry as it is.
struct LineProblem {
    std::int64_t id = 0;  // the line's id
    std::string factura;  // its invoice number
    std::string motivo;   // in Spanish: "Fecha invalida: 31/02/2025", "Sin numero de control"
};

// Checks the lines before a declaration: each date must be a real calendar day written
// DD/MM/YYYY, and each control number must not be empty (white space alone counts as empty).
// Returns the failing lines, one entry each, in their order.
std::vector<LineProblem> revisar_lineas_declaracion(const std::vector<WithholdingRecord>& lineas);

// Warnings before a declaration about the ticked lines of a list, each once, in line order. They
// never stop a declaration: SENIAT decides.
struct AvisosDeclaracion {
    std::vector<std::string> tipos;  // lines whose code is for another person type than their
                                     // beneficiary's (aviso_tipo_persona)
    std::vector<std::string> rifs;   // RIFs whose check digit is wrong, the agent's first
                                     // (aviso_digito_rif)
};
AvisosDeclaracion avisos_declaracion(const std::string& rif_agente, const LineList& lineas);

// The agent's RIF for the declaration: rif_agente as stored (an empty text stays empty), or
// "J000000000" when the configuration has no row.
std::string rif_agente_config(const ConfigRecord& config);

// "XML_relacionRetencionesISLR_<periodo>.xml"
std::string nombre_archivo_xml(const std::string& periodo);

// Removes from the configured output folder the temporary files of declaration writes that were
// cut short (the program killed, the machine stopped); for the program's start. Quiet: a folder
// that cannot be listed, or a configuration that cannot be read, is left alone.
void limpiar_temporales_declaracion();

struct ResultadoXml {
    std::string nombre_archivo;
    std::string ruta;  // full path of the file written
    std::int64_t registros = 0;
    double total_monto = 0;
    double total_ret = 0;
};

// The file operations through which the declaration reaches the disk: a new temporary file beside
// the target, its bytes, a sync, a close, a rename over the target, a sync of the folder and the
// removal of a temporary file left behind. Each returns 0 or an errno value. The default goes to
// the operating system; tests derive from it to fail on purpose (a disk that fills up, a sync or
// rename that fails).
class DeclarationFiles {
public:
    virtual ~DeclarationFiles() = default;
    // Creates the file, failing with EEXIST when it exists; sets fd.
    virtual int create(const std::string& path, int& fd);
    // Writes at most size bytes (at least one unless it fails); sets written.
    virtual int write(int fd, const char* data, std::size_t size, std::size_t& written);
    virtual int sync(int fd);
    // The descriptor is released even when closing fails.
    virtual int close(int fd);
    virtual int rename(const std::string& from, const std::string& to);
    virtual int remove(const std::string& path);
    virtual int sync_folder(const std::string& path);
};

// Writes the declaration into the folder (created with its parents when missing) in ISO-8859-1
// with CR LF after every line, replacing a file of the same name atomically (the temporary file
// synced before the rename, the folder after it; the temporaries that earlier writes cut short
// left in the folder removed first, as limpiar_temporales does); then records it with
// registrar_xml, marks the period declared (marcar_declarado) and remembers the folder with
// update_config. Throws on any failure; a failure before the rename leaves an earlier file of
// that name as it was, no temporary file and nothing recorded. A text that construir_declaracion
// would have refused fails the same way.
ResultadoXml escribir_declaracion(const Declaracion& decl, std::int64_t periodo_id,
                                  const std::string& periodo, const std::string& carpeta);
// The same through the given file operations.
ResultadoXml escribir_declaracion(const Declaracion& decl, std::int64_t periodo_id,
                                  const std::string& periodo, const std::string& carpeta,
                                  DeclarationFiles& files);

}  // namespace quorvi
