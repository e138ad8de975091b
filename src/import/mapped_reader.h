#pragma once
// Payment lists of any layout ("Otro formato"): a workbook sheet or a delimited text file whose
// columns the user maps to the fields of a withholding line, read into the same preview as the
// doctors' and companies' workbooks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/mappings.h"
#include "import/csv_reader.h"
#include "import/import.h"
#include "import/preview_store.h"

namespace quorvi {

// The origin stored with the lines of a mapped list.
inline constexpr const char* ORIGEN_OTRO = "IMPORTADO_OTRO";

// A list's file as the mapping dialog first meets it.
struct ArchivoLista {
    bool es_csv = false;             // a text file; otherwise a workbook
    csv::Format formato;             // a text file's format, told from its bytes
    std::vector<std::string> hojas;  // a workbook's sheets in workbook order
};
// A workbook is told by its content (a zip package), whatever the file's name; anything else is
// read as text. Throws std::runtime_error for a file that cannot be read.
ArchivoLista examinar_lista(const std::string& path);

// The rows a list's cells come from: a workbook's sheet `m.hoja` (the first sheet when empty), or
// a text file read with the delimiter and encoding of the mapping (told from the bytes when
// empty).
//
// The first `max_rows` rows from row 1, each as the texts of its cells from column 1 (a number as
// its digits, a date as DD/MM/YYYY); a blank row is empty.
std::vector<std::vector<std::string>> primeras_filas(const std::string& path,
                                                     const MapeoImportacion& m,
                                                     std::size_t max_rows);

// The row to propose as the header: the first with three or more cells whose text is neither an
// amount nor a date; 1 when there is none.
std::int64_t proponer_fila_encabezado(const std::vector<std::vector<std::string>>& filas);

// The columns (from 1) proposed for each field (CampoMapeo) from the words of the header texts
// ("fecha", "rif", "cedula", "nombre", "proveedor", "beneficiario", "factura", "control", "monto",
// "base", "total", "concepto", "codigo", "porcentaje"...); 0 where no header fits. A column serves
// one field at most.
std::array<std::int64_t, CAMPOS_MAPEO> proponer_columnas(
    const std::vector<std::string>& encabezados);

// Whether a saved format's header texts are those of a row: compared trimmed and upper-cased,
// blank cells after the last text ignored.
bool mismo_encabezado(const std::vector<std::string>& guardado,
                      const std::vector<std::string>& fila);

// The first saved format made for this list: one whose header texts are those of one of the
// rows; the format is given with that row as its header row.
std::optional<MapeoImportacion> buscar_mapeo(const std::vector<MapeoImportacion>& guardados,
                                             const std::vector<std::vector<std::string>>& filas);

// What keeps a mapping from loading, in Spanish ("Falta la columna del monto"); empty when it
// can load. Required: a RIF or a name column, an amount column, and a concept column or a code
// of the catalogue `codigos` (get_catalogo_conceptos) for every row.
std::string falta_en_mapeo(const MapeoImportacion& m, const std::vector<Record>& codigos);

// Questions a load asks the user once, when a column's values cannot tell. Without an answer the
// values that fit two readings are reported as skipped rows.
struct PreguntasCarga {
    // Every amount with separators in the column fits both decimal marks ("1.234"): true when
    // the comma is the decimal mark. `columna` is the column's header text, `ejemplo` one value.
    std::function<bool(const std::string& columna, const std::string& ejemplo)> decimal_coma;
    // Every date in the column fits both orders ("05/03/2025"): true when the day comes first.
    std::function<bool(const std::string& columna, const std::string& ejemplo)> dia_primero;
};

struct CargaLista {
    bool completa = true;  // false when the progress callback stopped the load
    // The decimal mark ("coma", "punto") and date order ("dia", "mes") the user gave in answer to
    // a question, for the saved format; empty when none was asked.
    std::string separador_decimal, orden_fecha;
};

// Reads the rows below the header row into the preview, ticked: date, RIF (a cédula completed
// into its RIF), name trimmed and upper-cased, amount, invoice and control numbers, the concept
// code of the row or of the mapping, the rate of the Porcentaje column or the code's default rate
// for the person type the RIF tells, and the amount withheld at the configured tax unit with the
// code's sustraendo flag; new beneficiaries get the person type of their RIF and the mapping's
// category, the lines the origin ORIGEN_OTRO. Blank rows, totals rows without a RIF and rows that
// repeat the header are passed over; every other row that cannot be read goes to `on_skip` with
// its reason. Throws std::runtime_error for an incomplete mapping or an unreadable file; rows read
// before the failure stay in `out`.
CargaLista leer_lista(const std::string& path, const MapeoImportacion& m, PreviewStore& out,
                      const SkipSink& on_skip = {}, const LoadProgress& progress = {},
                      const PreguntasCarga& preguntas = {});

}  // namespace quorvi
