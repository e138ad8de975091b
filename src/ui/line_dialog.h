#pragma once
// The "Editar Linea" and "Nueva Linea" dialogs of the Withholdings page: beneficiary chosen from a
// searchable list, invoice, control, date, concept code (those of the beneficiary's person type
// first), rate and amount, with the amount withheld and the sustraendo worked out live as storage
// will store them.

#include <QString>
#include <functional>
#include <optional>

#include "database/corrections.h"
#include "database/record.h"
#include "rules/concepts.h"
#include "ui/widgets.h"

class QDialog;
class QWidget;

namespace quorvi {

// Opens the dialog over `owner` for a line of `periodo`: "Editar Linea" filled from `linea`, or
// "Nueva Linea" when none is given. "Guardar" checks the entries (a message box titled "Error"
// over the dialog names the first wrong one and leaves the dialog open) and calls `save` with the
// line typed and the dialog, inside `guard`. The live figures are those storage will store
// (retencion_corregida with the configured tax unit and, for Tarifa N. 2, the beneficiary's base
// earlier in the fiscal year), and a label says which tax unit they come from. Object names:
// "benef" (editable combo box), "factura", "control", "fecha", "codigo" (combo box), "pct",
// "monto", "calculo" (the live label), "ut" (its tax unit), "tasa_codigo" (what the code
// applies), "guardar", "cancelar".
QDialog* open_line_dialog(QWidget* owner, const PeriodRecord& periodo,
                          const std::optional<WithholdingRecord>& linea, Guard guard,
                          std::function<void(const LineaManual&, QDialog*)> save);

// The live text of the dialog: "Retenido: Bs. 192.50  Sustraendo: Bs. 107.50". For a Tarifa
// N. 2 code the parts of the base follow in brackets (texto_porciones).
QString texto_calculo(const std::pair<double, double>& r);
// Where those figures come from: "Calculado con la UT de Configuracion: Bs. 43.00", or, for an
// edit that keeps the amount, code and rate, the withholding stored, kept.
QString texto_ut(const RetencionCorregida& r);
// "Bs. 6,000.00 al 15%, Bs. 4,000.00 al 22%"
QString texto_porciones(const Retencion& r);
// What a code (a get_codigos_concepto record) applies: "055 PJD: 2% sobre el 100% del pago".
QString texto_tasa_codigo(const Record& concepto);

}  // namespace quorvi
