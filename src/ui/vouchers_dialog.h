#pragma once
// The "Comprobantes emitidos" dialog of the Reports page: every voucher handed out, newest first,
// with its number, issue date, period, beneficiary, lines, totals and whether a later voucher
// replaced it.

class QDialog;
class QWidget;

namespace quorvi {

// Opens the dialog over `owner`, the newest voucher current. Object names: "emitidos_tabla",
// "cerrar"; "sin_emitidos" when no voucher was ever issued. Escape closes it.
QDialog* open_vouchers_dialog(QWidget* owner);

}  // namespace quorvi
