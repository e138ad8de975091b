#pragma once
// The "Editar Linea" and "Nueva Linea" dialogs of the Withholdings page: beneficiary chosen from a
// searchable list, invoice, control, date, concept code, rate and amount, with the amount withheld
// and the sustraendo worked out live as storage will store them.

#include <QString>
#include <functional>
#include <optional>

#include "database/corrections.h"
#include "database/record.h"
#include "ui/widgets.h"

class QDialog;
class QWidget;

namespace quorvi {

// Opens the dialog over `owner`: "Editar Linea" filled from `linea`, or "Nueva Linea" when none is
// given. "Guardar" checks the entries (a message box titled "Error" over the dialog names the
// first wrong one and leaves the dialog open) and calls `save` with the line typed and the
// dialog, inside `guard`. The live figures are those storage will store (retencion_corregida
// with the configured tax unit), and a label says which tax unit they come from. Object names:
// "benef" (editable combo box), "factura", "control", "fecha", "codigo" (combo box), "pct",
// "monto", "calculo" (the live label), "ut" (its tax unit), "guardar", "cancelar".
QDialog* open_line_dialog(QWidget* owner, const std::optional<WithholdingRecord>& linea,
                          Guard guard, std::function<void(const LineaManual&, QDialog*)> save);

// The live text of the dialog: "Retenido: Bs. 192.50  Sustraendo: Bs. 107.50".
QString texto_calculo(const std::pair<double, double>& r);
// Where those figures come from: "Calculado con la UT de Configuracion: Bs. 43.00", or, for an
// edit that keeps the amount, code and rate, the withholding stored, kept.
QString texto_ut(const RetencionCorregida& r);

}  // namespace quorvi
