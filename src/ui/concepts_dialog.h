#pragma once
// The "Conceptos" dialog of the Configuration page: the concept codes with their facts, a search
// by code, word or numeral, the chosen code's base share and rate to edit for a new decree, and
// "Restaurar valores del decreto".

#include <QString>

#include "database/record.h"
#include "ui/widgets.h"

class QDialog;
class QWidget;

namespace quorvi {

class Dialogs;

// Opens the dialog over `owner`. "Guardar" asks ("Confirmar") before it stores a changed base or
// rate; "Restaurar valores del decreto" asks before it puts every code back. Both run inside
// `guard`. Object names: "buscar", "conceptos_tabla", "detalle", "base", "porcentaje", "guardar",
// "restaurar", "cancelar".
QDialog* open_concepts_dialog(QWidget* owner, Dialogs& dialogs, Guard guard);

// Whether a code (a get_conceptos record) answers a search: every word of the search must be the
// start of the code ("57" finds 057), the numeral or a numeral under it ("9.1" finds 9.1.b, not
// 9.12), or part of the description, case aside. An empty search finds every code.
bool concepto_coincide(const Record& concepto, const QString& busqueda);

// The rate column of the table and the detail: "3%", "4.95%", "Tarifa 2", "Variable".
QString texto_tasa(const Record& concepto);

}  // namespace quorvi
