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
    std::int64_t id = 0;  // the stored line's
    std::string fecha, factura, control, codigo, concepto;
    double monto = 0, porcentaje = 0, sustraendo = 0, retenido = 0;
    double base_pct = 100;  // the share of the amount the rate applies to
    double base = 0;        // that base
    // Tarifa N. 2: the parts of the base, one per band the payment reaches, with the band's rate.
    std::vector<PorcionRetencion> tramos;
};

// One beneficiary's voucher of one period.
struct Comprobante {
    // Given by the register when the voucher is issued (emitir_comprobantes_periodo), empty
    // before: the number ("2025-000012"), the issue date (DD/MM/YYYY) and the number of the
    // voucher it replaces (empty for none).
    std::string numero, fecha_emision, sustituye;
    std::string periodo;
    std::string agente_nombre, agente_rif, agente_domicilio, agente_telefono;
    std::int64_t beneficiario_id = 0;
    std::string benef_nombre, benef_rif, benef_tipo;
    std::vector<LineaComprobante> lineas;  // the period's selected lines, as storage lists them
    // Totals of the lines, added up as SumaCentimos does.
    double total_monto = 0, total_sustraendo = 0, total_retenido = 0;
    // With the year's last voucher (December): the beneficiary's totals of the whole year.
    std::optional<std::pair<double, double>> total_anio;  // paid, withheld
};

// The vouchers of a period: one per beneficiary with selected lines, by name; only the
// beneficiary of `rif` when it is given. Not numbered yet.
std::vector<Comprobante> comprobantes_periodo(const PeriodRecord& periodo,
                                              const std::optional<std::string>& rif = {});

// A fingerprint of what a voucher says of its withholdings: the beneficiary's RIF and name and
// every line's id, date, invoice, control, code and figures.
std::string huella_comprobante(const Comprobante& c);
// Issues the vouchers through the register (emitir_comprobantes): each gets its number, its issue
// date and the voucher it replaces. The same voucher issued again keeps its number and date.
void emitir(std::vector<Comprobante>& comprobantes);
// comprobantes_periodo, issued.
std::vector<Comprobante> emitir_comprobantes_periodo(const PeriodRecord& periodo,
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
    std::string agente_nombre, agente_rif, agente_domicilio, agente_telefono;
    std::vector<RelacionBeneficiario> beneficiarios;  // by name
};

// The relation of every beneficiary with lines in the year, or of one.
RelacionAnual relacion_anual(std::int64_t anio,
                             const std::optional<std::int64_t>& beneficiario_id = {});

// Spanish month name, 1 to 12 ("Enero").
std::string nombre_mes(int mes);

}  // namespace quorvi
