#include "rules/concepts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "rules/rules.h"

namespace quorvi {

namespace {

constexpr ConceptoDecreto kConceptos[] = {
#include "rules/concepts_table.inc"
};
static_assert(std::size(kConceptos) == 86);

constexpr double kSinTope = std::numeric_limits<double>::infinity();
constexpr TramoTarifa2 kTarifa2[] = {
    {0, 2000, 15, 0},
    {2000, 3000, 22, 140},
    {3000, kSinTope, 34, 500},
};

// A limit of a band in bolivares. The open end stays open whatever the tax unit.
double limite_bs(double ut_limit, double valor_ut) {
    return std::isinf(ut_limit) ? ut_limit : ut_limit * valor_ut;
}

Retencion tarifa2_de_pago(double base, double valor_ut, double acumulado_previo) {
    Retencion r;
    r.base = base;
    const double antes = acumulado_previo > 0 ? acumulado_previo : 0.0;
    if (!(base > 0)) {
        // Nothing paid: the line still declares its base at the rate of the band it stands in.
        for (const TramoTarifa2& t : kTarifa2)
            if (antes <= limite_bs(t.hasta_ut, valor_ut)) {
                r.porcentaje = t.porcentaje;
                break;
            }
        r.porciones.push_back({base, r.porcentaje});
        return r;
    }
    const double despues = antes + base;
    double suma = 0;
    for (const TramoTarifa2& t : kTarifa2) {
        const double lo = std::max(antes, limite_bs(t.desde_ut, valor_ut));
        const double hi = std::min(despues, limite_bs(t.hasta_ut, valor_ut));
        if (!(hi > lo)) continue;
        const double parte = hi - lo;
        r.porciones.push_back({parte, t.porcentaje});
        suma += parte * t.porcentaje;
    }
    r.porcentaje = r.porciones.empty() ? kTarifa2[0].porcentaje : r.porciones.back().porcentaje;
    const double retenido = redondear_centimos(suma / 100.0);
    r.retenido = retenido == 0.0 ? 0.0 : retenido;
    return r;
}

}  // namespace

// --- Person types -----------------------------------------------------------------------------

std::string_view texto_tipo_persona(TipoPersona t) {
    switch (t) {
        case TipoPersona::PNR:
            return "PNR";
        case TipoPersona::PNNR:
            return "PNNR";
        case TipoPersona::PJD:
            return "PJD";
        case TipoPersona::PJND:
            return "PJND";
    }
    return "PNR";
}

std::optional<TipoPersona> leer_tipo_persona(std::string_view s) {
    for (TipoPersona t : {TipoPersona::PNR, TipoPersona::PNNR, TipoPersona::PJD, TipoPersona::PJND})
        if (texto_tipo_persona(t) == s) return t;
    return std::nullopt;
}

std::optional<TipoPersona> tipo_persona_de_rif(std::string_view rif) {
    const std::string n = normalizar_rif(rif);
    if (n.empty()) return std::nullopt;
    switch (n[0]) {
        case 'V':
        case 'E':
            return TipoPersona::PNR;
        case 'J':
        case 'G':
        case 'C':
            return TipoPersona::PJD;
        case 'P':
            return TipoPersona::PNNR;
        default:
            return std::nullopt;
    }
}

std::string aviso_tipo_persona(std::string_view codigo, std::string_view descripcion,
                               std::string_view tipo_codigo, std::string_view rif,
                               std::string_view tipo_beneficiario) {
    if (!leer_tipo_persona(tipo_codigo) || !leer_tipo_persona(tipo_beneficiario) ||
        tipo_codigo == tipo_beneficiario)
        return {};
    std::string concepto(descripcion);
    std::string suffix = "(";
    suffix.append(tipo_codigo).append(")");
    if (!concepto.ends_with(suffix)) concepto += (concepto.empty() ? "" : " ") + suffix;
    return "El codigo " + codigo_de_tres(codigo) + " es " + concepto + "; el beneficiario " +
           std::string(rif) + " es " + std::string(tipo_beneficiario);
}

// --- The decree's table -------------------------------------------------------------------------

std::string_view texto_tarifa(Tarifa t) {
    switch (t) {
        case Tarifa::Fija:
            return "fija";
        case Tarifa::Tarifa2:
            return "2";
        case Tarifa::Variable:
            return "variable";
    }
    return "fija";
}

std::optional<Tarifa> leer_tarifa(std::string_view s) {
    for (Tarifa t : {Tarifa::Fija, Tarifa::Tarifa2, Tarifa::Variable})
        if (texto_tarifa(t) == s) return t;
    return std::nullopt;
}

std::string codigo_de_tres(std::string_view codigo) {
    std::string code(codigo);
    if (code.size() < 3) code.insert(0, 3 - code.size(), '0');
    return code;
}

std::span<const ConceptoDecreto> conceptos_decreto() { return kConceptos; }

const ConceptoDecreto* concepto_decreto(std::string_view codigo) {
    const std::string code = codigo_de_tres(codigo);
    for (const ConceptoDecreto& c : kConceptos)
        if (code == c.codigo) return &c;
    return nullptr;
}

std::string descripcion_documento(std::string_view codigo, std::string_view descripcion) {
    const ConceptoDecreto* c = concepto_decreto(codigo);
    if (!c) return std::string(descripcion);
    const std::string suffix = " (" + std::string(texto_tipo_persona(c->tipo)) + ")";
    if (descripcion != std::string(c->descripcion) + suffix) return std::string(descripcion);
    return c->descripcion_documento + suffix;
}

std::string tipo_de_codigo(std::string_view codigo) {
    const ConceptoDecreto* c = concepto_decreto(codigo);
    return c ? std::string(texto_tipo_persona(c->tipo)) : std::string();
}

// --- Tarifa N. 2 --------------------------------------------------------------------------------

std::span<const TramoTarifa2> tarifa2() { return kTarifa2; }

double impuesto_tarifa2(double ut) {
    if (!(ut > 0)) return 0;
    for (const TramoTarifa2& t : kTarifa2)
        if (ut <= t.hasta_ut) return ut * t.porcentaje / 100.0 - t.sustraendo_ut;
    return 0;  // not reached: the last band has no end
}

// --- The calculation
// ------------------------------------------------------------------------------

DatosConcepto datos_de(const ConceptoDecreto& c) {
    return {c.base_pct, c.tarifa, c.porcentaje, c.sustraendo};
}

double base_de_calculo(double monto, double base_pct) {
    // A whole base is the amount itself, to the bit: x * 100 / 100 need not give x back.
    return base_pct == 100.0 ? monto : monto * base_pct / 100.0;
}

Retencion calcular_concepto(const DatosConcepto& c, double monto, double valor_ut,
                            std::optional<double> tasa, double acumulado_previo) {
    const double base = base_de_calculo(monto, c.base_pct);
    if (c.tarifa == Tarifa::Tarifa2) return tarifa2_de_pago(base, valor_ut, acumulado_previo);
    Retencion r;
    r.base = base;
    r.porcentaje = tasa.value_or(c.porcentaje);
    const auto [retenido, sustraendo] =
        calcular_retencion(base, r.porcentaje, valor_ut, c.sustraendo);
    r.retenido = retenido;
    r.sustraendo = sustraendo;
    r.porciones.push_back({base, r.porcentaje});
    return r;
}

// --- The declaration
// ------------------------------------------------------------------------------

double monto_operacion_declarado(double monto, double base_pct) {
    return base_de_calculo(monto, base_pct);
}

std::vector<PorcionRetencion> porciones_declaradas(const DatosConcepto& c, double monto,
                                                   double porcentaje_linea, double valor_ut,
                                                   double acumulado_previo) {
    if (c.tarifa == Tarifa::Tarifa2)
        return calcular_concepto(c, monto, valor_ut, {}, acumulado_previo).porciones;
    return {{monto_operacion_declarado(monto, c.base_pct), porcentaje_linea}};
}

// --- The RIF's check digit ----------------------------------------------------------------------

std::optional<int> digito_verificador_rif(std::string_view s) {
    if (s.size() != 9) return std::nullopt;
    int letra = 0;
    switch (s[0]) {
        case 'V':
            letra = 1;
            break;
        case 'E':
            letra = 2;
            break;
        case 'J':
            letra = 3;
            break;
        case 'P':
            letra = 4;
            break;
        case 'G':
            letra = 5;
            break;
        default:
            return std::nullopt;
    }
    static constexpr std::array<int, 9> kPesos = {4, 3, 2, 7, 6, 5, 4, 3, 2};
    int suma = kPesos[0] * letra;
    for (std::size_t i = 1; i < 9; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        suma += kPesos[i] * (s[i] - '0');
    }
    const int digito = 11 - suma % 11;
    return digito >= 10 ? 0 : digito;
}

DigitoRif verificar_digito_rif(std::string_view rif) {
    if (!valid_rif(rif)) return DigitoRif::SinVerificar;
    const std::string n = normalizar_rif(rif);
    const auto esperado = digito_verificador_rif(std::string_view(n).substr(0, 9));
    if (!esperado) return DigitoRif::SinVerificar;
    return n[9] - '0' == *esperado ? DigitoRif::Correcto : DigitoRif::Incorrecto;
}

std::string aviso_digito_rif(std::string_view rif) {
    if (verificar_digito_rif(rif) != DigitoRif::Incorrecto) return {};
    const std::string n = normalizar_rif(rif);
    const int esperado = *digito_verificador_rif(std::string_view(n).substr(0, 9));
    return "El digito verificador del RIF " + n + " no corresponde (se esperaba " +
           std::to_string(esperado) + ")";
}

}  // namespace quorvi
