#pragma once
// Amounts as people write them: the Venezuelan way ("1.234,56", a point between thousands and a
// decimal comma) beside the program's own ("1,234.56"). A workbook cell is read by leer_monto's
// strict grammar, which takes "4.250" as 4.25; monto_ambiguo tells such a text apart so that it is
// never taken silently. What a user types in an entry goes through leer_monto_tecleado, which reads
// both ways.

#include <optional>
#include <string>
#include <string_view>

namespace quorvi {

// Whether a text that leer_monto reads could be meant the other way: its number has a point
// followed by exactly three digits and nothing after ("4.250", "12.500", "-1.000", "0.125"), which
// in Venezuela marks thousands (4250) where leer_monto reads decimals (4.25). No money amount has
// three decimals, so such a text is always worth a look.
bool monto_ambiguo(std::string_view text);

// Reads an amount typed in an entry, white space around allowed, an optional sign:
//   - digits alone: "1234";
//   - a decimal comma, with or without points between thousands: "43,00", "1.234,56";
//   - a decimal point, with or without commas between thousands: "43.5", "1,234.56";
//   - thousands marks alone, points or commas, two or more of them: "1.234.567", "1,234,567";
//   - a single point followed by exactly three digits, after one to three digits that do not
//     start with 0: thousands, as a Venezuelan accountant writes them ("1.234" is 1234, "43.500"
//     is 43500); "0.125" and "1234.567" keep their decimals;
//   - a single comma is always the decimal comma ("1,234" is 1.234);
//   - exponent notation with a decimal point, as leer_monto reads it ("4.3e1").
// Thousands marks must stand between groups of three digits (the first group one to three digits).
// Empty when the text is none of these, or the value is not finite.
std::optional<double> leer_monto_tecleado(std::string_view text);

// Reads an amount as the program shows it (fmt in the format in use: "-1,234,567.89" or
// "-1.234.567,89", marks between groups of three digits), or a plain number text as leer_monto
// reads it ("1234.5", "2e3"). Empty for anything else.
std::optional<double> leer_monto_mostrado(std::string_view text);

// The text an entry starts with for a stored amount, which leer_monto_tecleado reads back as the
// same double: its shortest text (43 gives "43.0", 1234.5 gives "1234.5"), with a decimal comma
// where a point would read as thousands (4.125 gives "4,125").
std::string texto_monto_editable(double v);
// The same for a value written as a whole number when it is one (3 gives "3", 1234.5 "1234.5").
std::string texto_numero_editable(double v);

// What an entry read, to show beside it: commas between thousands, a point and at least two
// decimals, every decimal the double needs and no more (1234.56 gives "1,234.56", 43 gives
// "43.00", 4.125 gives "4.125", -0.5 gives "-0.50"); exponent notation when the value is too large
// or too small to write out. Shown the Venezuelan way ("1.234,56") when fmt is.
std::string texto_monto_leido(double v);

}  // namespace quorvi
