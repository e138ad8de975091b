#pragma once
// The "Otro formato" dialog of the Import page: which sheet (or, for a text file, which delimiter
// and encoding), which header row, and which column holds each field of a withholding line, with
// a sample of each column's first values; saved formats are offered again when the file's header
// row matches one, and can be renamed and deleted.

#include <QString>
#include <functional>

#include "database/mappings.h"
#include "ui/widgets.h"

class QDialog;
class QWidget;

namespace quorvi {

class Dialogs;

// Opens the dialog over `owner` for the list at `path` (examining the file first: a file that
// cannot be read throws before any dialog opens). "Cargar" checks the mapping (an "Error" box
// over the dialog names what is missing and leaves it open), saves it under the typed name when
// there is one, and calls `load` with it and the dialog, inside `guard`.
//
// Object names: the dialog "otro_formato"; "formato" (saved formats), "nombre_formato",
// "renombrar", "eliminar", "hoja", "separador", "codificacion", "fila_encabezado", "decimales",
// "orden_fecha", "col_fecha", "col_rif", "col_nombre", "col_factura", "col_control", "col_monto",
// "col_concepto", "col_porcentaje" (column combo boxes, item 0 "(ninguna)", item n column n),
// "muestra_<field>" (their samples), "codigo", "categoria", "primeras_filas" (the table of the
// file's first rows), "aviso", "cargar_lista", "cancelar".
QDialog* open_mapping_dialog(QWidget* owner, const QString& path, Dialogs& dialogs, Guard guard,
                             std::function<void(const MapeoImportacion&, QDialog*)> load);

}  // namespace quorvi
