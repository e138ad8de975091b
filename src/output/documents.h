#pragma once
// What the documents handed to beneficiaries say, gathered from storage: the withholding voucher
// of a period and the annual relation of a year.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/record.h"
#include "rules/concepts.h"

namespace quorvi {

struct LineaComprobante {
    std::string fecha, factura, control, codigo, concepto;
    double monto = 0, porcentaje = 0, sustraendo = 0, retenido = 0;
    double base_pct = 100;  // the share of the amount the rate applies to
    double base = 0;        // that base
    // Tarifa N. 2: the parts of the base, one per band the payment reaches, with the band's rate.
    std::vector<PorcionRetencion> tramos;
};

// One beneficiary's voucher of one period.
struct Comprobante {
    std::string numero;  // period key, "-", beneficiary id on six digits: "202503-000012"
    std::string periodo;
    std::string agente_nombre, agente_rif;
    std::int64_t beneficiario_id = 0;
    std::string benef_nombre, benef_rif, benef_tipo;
    std::vector<LineaComprobante> lineas;  // the period's selected lines, as storage lists them
    double total_monto = 0, total_sustraendo = 0, total_retenido = 0;
    // With the year's last voucher (December): the beneficiary's totals of the whole year.
    std::optional<std::pair<double, double>> total_anio;  // paid, withheld
};

// "202503-000012"
std::string numero_comprobante(const std::string& periodo, std::int64_t beneficiario_id);

// The vouchers of a period: one per beneficiary with selected lines, by name; only the
// beneficiary of `rif` when it is given.
std::vector<Comprobante> comprobantes_periodo(const PeriodRecord& periodo,
                                              const std::optional<std::string>& rif = {});

// What a beneficiary was paid and withheld under one concept code in the year.
struct ConceptoRelacion {
    std::string codigo;
    std::string concepto;  // the description as documents write it
    double base_pct = 100;
    bool tarifa2 = false;
    std::optional<double> porcentaje;  // the rate of every line, when they all share one
    std::size_t lineas = 0;
    double monto = 0, retenido = 0;
};

struct RelacionBeneficiario {
    std::int64_t beneficiario_id = 0;
    std::string nombre, rif, tipo;
    std::array<double, 12> monto{}, retenido{};  // by month, January first
    double total_monto = 0, total_retenido = 0;
    std::vector<ConceptoRelacion> conceptos;  // by code
};

// The month by month amounts paid and withheld of a year, over the selected lines of its periods.
struct RelacionAnual {
    std::int64_t anio = 0;
    std::string agente_nombre, agente_rif;
    std::vector<RelacionBeneficiario> beneficiarios;  // by name
};

// The relation of every beneficiary with lines in the year, or of one.
RelacionAnual relacion_anual(std::int64_t anio,
                             const std::optional<std::int64_t>& beneficiario_id = {});

// Spanish month name without diacritics, 1 to 12 ("Enero").
std::string nombre_mes(int mes);

}  // namespace quorvi
