#pragma once
// Entries for money and the tax unit: they take an amount written either way ("1.234,56" or
// "1,234.56") and show beside them what they read, so that a point meant for thousands never
// passes for a decimal point unseen.

#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace quorvi {

// What an amount entry holds: its text read by leer_monto_tecleado.
std::optional<double> amount_of(const QLineEdit* entry);
// The echo's text for an entry's text: empty for an empty entry, "Leido: Bs. 1,234.56", or
// "Monto no valido".
QString amount_echo_text(const QString& typed);
// A small label, to be placed beside `entry`, that shows amount_echo_text as the user types; the
// entry's accessible description says the same, so a screen reader hears what was read. Its object
// name is the entry's followed by "_leido".
QLabel* add_amount_echo(QLineEdit* entry, QWidget* parent);

}  // namespace quorvi
