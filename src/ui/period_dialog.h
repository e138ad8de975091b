#pragma once
// The "Nuevo Periodo" dialog: year and month entries and "Crear".

#include <QString>
#include <cstdint>
#include <functional>

class QDialog;
class QWidget;

namespace quorvi {

// A whole decimal number: blanks around it, a leading sign and leading zeros are accepted; empty
// text, letters or a decimal point throw a message naming the text.
std::int64_t whole_number(const QString& text);

// Opens the dialog over `owner` with today's year and month. "Crear" reads both entries (a month
// outside 1-12 throws "Mes 1-12") and calls `create` with the year, the month and the dialog, all
// inside `guard`, so that a failure shows over the dialog and leaves it open.
QDialog* open_period_dialog(
    QWidget* owner, std::function<void(const std::function<void()>&, QWidget*)> guard,
    std::function<void(std::int64_t anio, std::int64_t mes, QDialog* dlg)> create);

}  // namespace quorvi
