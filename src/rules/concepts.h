#pragma once
// The concept codes of Decreto 1808 as SENIAT numbers them (001 to 086), the person types, the
// fractional bases, Tarifa N. 2, the one withholding calculation for any code, and the RIF's check
// digit. Pure functions and built-in data: no storage, no state.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvi {

// --- Person types -----------------------------------------------------------------------------

// Natural person resident, natural person not resident, legal person domiciled, legal person not
// domiciled.
enum class TipoPersona { PNR, PNNR, PJD, PJND };

// "PNR", "PNNR", "PJD", "PJND".
std::string_view texto_tipo_persona(TipoPersona t);
// The type of one of those texts, exactly; nothing for any other text.
std::optional<TipoPersona> leer_tipo_persona(std::string_view s);
// The type proposed for a new beneficiary from the letter of its RIF: V and E a resident natural
// person, J, G and C a domiciled legal person, P a natural person not resident. Nothing for another
// letter. The RIF is normalised first.
std::optional<TipoPersona> tipo_persona_de_rif(std::string_view rif);

// The warning for a line whose code is for another person type than its beneficiary's: "El codigo
// 046 es Premios de loterias y de hipodromos (PNNR); el beneficiario V123456789 es PNR". The code's
// type is added to its description unless the description ends with it. Empty when the two types
// agree or either is not one of the four.
std::string aviso_tipo_persona(std::string_view codigo, std::string_view descripcion,
                               std::string_view tipo_codigo, std::string_view rif,
                               std::string_view tipo_beneficiario);

// --- The decree's table -------------------------------------------------------------------------

// How the rate of a code is found: a fixed percentage, Tarifa N. 2 (progressive, on the
// beneficiary's cumulative base of the fiscal year) or the salary regime's variable rate, which the
// user types.
enum class Tarifa { Fija, Tarifa2, Variable };

// "fija", "2", "variable": the texts of the table and of storage.
std::string_view texto_tarifa(Tarifa t);
std::optional<Tarifa> leer_tarifa(std::string_view s);

struct ConceptoDecreto {
    const char* codigo;                 // "001" to "086"
    const char* numeral;                // "9.1.b"; "sueldos" for the salary regime
    const char* descripcion;            // ASCII, as the window shows it
    const char* descripcion_documento;  // the same with its accents, for documents
    TipoPersona tipo;
    double base_pct;      // share of the payment that is the base, percent
    double base_alterna;  // the other share where the operation decides (5 or 10); 0 otherwise
    Tarifa tarifa;
    double porcentaje;  // the fixed rate, percent; 0 for Tarifa N. 2 and the variable rate
    bool sustraendo;    // the minimum of 1000/12 UT and its sustraendo apply
};

// A code as the catalogue keys it: padded on the left with "0" to three characters ("55" gives
// "055"); a longer text stays whole.
std::string codigo_de_tres(std::string_view codigo);

// A catalogue description as documents handed to third parties write it: the decree's words with
// their accents when the description is still the one the seed gave the code (its words and
// person type), else the description as stored.
std::string descripcion_documento(std::string_view codigo, std::string_view descripcion);

// The 86 codes in code order.
std::span<const ConceptoDecreto> conceptos_decreto();
// The code padded on the left with "0" to three characters and looked up; null when the decree's
// table lacks it.
const ConceptoDecreto* concepto_decreto(std::string_view codigo);
// "PNR" and the rest, or "" when the decree's table lacks the code.
std::string tipo_de_codigo(std::string_view codigo);

// --- Tarifa N. 2 --------------------------------------------------------------------------------

struct TramoTarifa2 {
    double desde_ut;  // exclusive, except 0
    double hasta_ut;  // inclusive; infinity for the last band
    double porcentaje;
    double sustraendo_ut;  // the band's sustraendo on the cumulative amount
};

// The three bands: up to 2000 UT at 15 %, up to 3000 UT at 22 % (sustraendo 140 UT), above at 34 %
// (sustraendo 500 UT).
std::span<const TramoTarifa2> tarifa2();
// The tariff of a cumulative amount in UT, in UT: amount x rate of its band - the band's
// sustraendo. 0 for an amount at or below 0.
double impuesto_tarifa2(double ut);

// --- The calculation
// ------------------------------------------------------------------------------

// The facts of a code that a calculation reads: those of the decree's table, or as the user edited
// them.
struct DatosConcepto {
    double base_pct = 100;
    Tarifa tarifa = Tarifa::Fija;
    double porcentaje = 0;
    bool sustraendo = false;
};
DatosConcepto datos_de(const ConceptoDecreto& c);

// A part of a payment's base and the rate applied to it: one for a fixed rate, one per band a
// Tarifa N. 2 payment touches.
struct PorcionRetencion {
    double base = 0;
    double porcentaje = 0;
    bool operator==(const PorcionRetencion&) const = default;
};

struct Retencion {
    double base = 0;        // the amount times the base share
    double retenido = 0;    // rounded to cents
    double sustraendo = 0;  // rounded to cents; only codes with a sustraendo have one
    double porcentaje = 0;  // the rate applied; for Tarifa N. 2 the rate of the last band touched
    std::vector<PorcionRetencion> porciones;
};

// The base of a payment: the amount itself for a whole base, else amount x share / 100.
double base_de_calculo(double monto, double base_pct);

// The withholding of one payment. A fixed or variable rate computes as calcular_retencion does,
// on the base, with the code's sustraendo flag; `tasa` is the rate the line carries (the one the
// user typed, or an import's), and the code's own rate when it is not given. Tarifa N. 2 withholds
// tariff(before + base) - tariff(before), with `acumulado_previo` the beneficiary's base already
// paid in the fiscal year, in bolivares, the bands converted with the tax unit; it ignores `tasa`.
Retencion calcular_concepto(const DatosConcepto& c, double monto, double valor_ut,
                            std::optional<double> tasa = std::nullopt, double acumulado_previo = 0);

// --- The declaration
// ------------------------------------------------------------------------------

// The amount a line declares as MontoOperacion. The manual describes it as "el monto de la
// operacion sobre la cual se aplica la retencion": the base the rate applies to (the amount times
// the code's base share), not the gross payment. For every code with a whole base the two are the
// same amount. Every declared amount goes through here.
double monto_operacion_declarado(double monto, double base_pct);

// The parts a line is declared in, one DetalleRetencion each: its declared amount at the line's
// rate; for Tarifa N. 2, one part per band the payment reaches, each with its share of the base
// and the band's rate (the manual's rule), `acumulado_previo` being as for calcular_concepto.
std::vector<PorcionRetencion> porciones_declaradas(const DatosConcepto& c, double monto,
                                                   double porcentaje_linea, double valor_ut,
                                                   double acumulado_previo);

// --- The RIF's check digit ----------------------------------------------------------------------

enum class DigitoRif { Correcto, Incorrecto, SinVerificar };

// The check digit of the letter and the eight digits that follow it: letter value (V 1, E 2, J 3,
// P 4, G 5) and digits weighted 4 3 2 7 6 5 4 3 2, 11 - (sum mod 11), with 10 and 11 giving 0.
// Nothing for another letter (C is not confirmed) or a text that is not a letter and eight digits.
std::optional<int> digito_verificador_rif(std::string_view letra_y_ocho_digitos);
// Whether the last digit of a RIF that passes valid_rif is its check digit. SinVerificar for a RIF
// that is not valid or whose letter has no known value.
DigitoRif verificar_digito_rif(std::string_view rif);
// The warning for a RIF whose check digit is wrong: "El digito verificador del RIF J000029611 no
// corresponde (se esperaba 0)"; empty when it is right or cannot be checked.
std::string aviso_digito_rif(std::string_view rif);

}  // namespace quorvi
