#pragma once
// Withholding rules and the text helpers every layer shares. Pure functions: no storage, no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvi {

// --- Text helpers -----------------------------------------------------------------------------

// Removes Unicode white space (U+00A0 included) at both ends of a UTF-8 text.
std::string trim(std::string_view s);
// ICU full upper-case mapping in the root locale ("ß" gives "SS").
std::string upper(std::string_view s);
// The shortest decimal text that reads back as the same double: plain notation with ".0" after an
// integral value when 1e-4 <= |x| < 1e16 (1500.0), exponent notation otherwise (1e+16, 1.5e-05).
std::string double_text(double x);
// The decimal digits of a double's integral part written out in full, without point or exponent:
// its shortest round-trip digits followed by the zeros its magnitude needs (9.876543210987654e19
// gives "98765432109876540000", 12.7 gives "12", -0.0 gives "0"). Below 1e16 these are its exact
// digits.
std::string integral_text(double x);
// Reads an amount text: white space around, an optional sign, digits with an optional point and an
// optional exponent. Empty when the text does not read as a number or the value is not finite
// ("inf", "nan", "1.234,56", "1,234.56", "1_000" all give empty, and so does a value too large for
// a double); a value too small for one reads as the nearest double, down to 0.
std::optional<double> leer_monto(std::string_view s);

// --- Amounts ----------------------------------------------------------------------------------

// The multiple of 0.01 nearest to the exact value of the double, exact ties to the even cent.
double redondear_centimos(double v);
// The amount in whole cents, rounded as redondear_centimos rounds (1234.567 gives 123457, 0.125
// gives 12); none when the value is not finite or its cents do not fit in 64 bits.
std::optional<std::int64_t> centimos(double v);

// The one way totals of amounts are added up: each amount rounded to cents, the cents added as
// whole numbers. A total is then the exact sum of the amounts as shown, whatever their order and
// whatever the database engine's SUM would give (SQLite adds doubles, with compensation since
// 3.43): 0.1 three times gives 0.3, never 0.30000000000000004.
class SumaCentimos {
public:
    void add(double v);
    // The double nearest to the exact total.
    double total() const;

private:
    __extension__ using Cents = __int128;
    Cents cents_ = 0;
    double rest_ = 0;  // amounts beyond 10^36 bolivares, which have no cents left to keep
};

// How amounts are shown: "1,234.56" (the default) or the Venezuelan "1.234,56".
enum class FormatoMontos { Punto, Coma };
// The format fmt writes in from now on, for the whole program (screens and documents; the
// declaration has its own fixed format). Safe to call while other threads format amounts.
void usar_formato_montos(FormatoMontos f);
FormatoMontos formato_montos();
// "1,234.56" or "1.234,56", as the setting is named and stored.
std::string_view texto_formato_montos(FormatoMontos f);
std::optional<FormatoMontos> leer_formato_montos(std::string_view s);

// Display text of an amount: "0.00" for absent or zero; otherwise two decimals after a point,
// comma thousands separators and a leading "-" when negative (1,234,567.89). In the format Coma
// the two marks swap: "0,00", "1.234.567,89".
std::string fmt(std::optional<double> v);

// --- Withholding ------------------------------------------------------------------------------

// (withheld, sustraendo) for an operation amount, a rate in percent, a tax unit and whether the
// concept carries a sustraendo.
std::pair<double, double> calcular_retencion(double monto, double porcentaje, double valor_ut,
                                             bool tiene_sustraendo);

// --- Identifiers ------------------------------------------------------------------------------

// Removes the invisible format characters (Unicode category Cf, such as U+200B, U+200E, U+FEFF
// and U+00AD), then trims, upper-cases, removes every "-" and "."; with quitar_espacios also every
// " ".
std::string normalizar_rif(std::string_view rif, bool quitar_espacios = false);
// One of V, E, J, P, G followed by exactly nine ASCII digits, once normalised as normalizar_rif
// does (inner spaces kept).
bool valid_rif(std::string_view rif);
// YYYYMM: the year padded to at least four digits, the month to two (2025, 3 gives "202503").
std::string periodo_key(std::int64_t anio, std::int64_t mes);

// --- Dates ------------------------------------------------------------------------------------

struct CivilDate {
    int year = 0, month = 0, day = 0;
};
// A real calendar day written DD/MM/YYYY: two digits, "/", two digits, "/", four digits, a year
// from 1, a month from 1 to 12, a day the month has (29/02 only in a leap year). Nothing
// otherwise; no white space is allowed around.
std::optional<CivilDate> leer_fecha(std::string_view ddmmyyyy);

}  // namespace quorvi
