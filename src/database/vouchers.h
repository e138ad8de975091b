#pragma once
// The register of issued withholding vouchers. Each voucher handed out gets a number of its agent
// and year, consecutive and never given twice; the register keeps it with the issue date, the
// beneficiary, the period and the lines it covered (their ids and a fingerprint of their content).
// Handing out the same voucher again gives its number again; a changed one gets a new number and
// names the one it replaces.

#include <cstdint>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

// A voucher about to be handed out, as the register needs it.
struct VoucherToIssue {
    std::string agente_rif;
    std::string periodo;  // YYYYMM; its year is the year the number belongs to
    std::int64_t beneficiario_id = 0;
    std::string beneficiario_rif, beneficiario_nombre;
    std::vector<std::int64_t> lineas;  // the ids of the lines it covers
    std::string huella;                // a fingerprint of what the voucher says
    double total_monto = 0, total_retenido = 0;
};

// What the register gives a voucher.
struct IssuedVoucher {
    std::string numero;         // "2025-000001"
    std::string fecha_emision;  // YYYY-MM-DD HH:MM:SS of its first issue
    std::string sustituye;      // the number of the voucher it replaces; empty for none
    bool nuevo = false;         // false: the same voucher issued again
};

// "2025-000001": the year, "-", the number within the year on at least six digits.
std::string numero_comprobante(std::int64_t anio, std::int64_t secuencia);

// Numbers the vouchers, in order, in one transaction. A voucher whose fingerprint is that of the
// last voucher issued to its beneficiary for its period and agent keeps that voucher's number and
// issue date. Any other gets the next number of its agent and year and the time of now as issue
// date; when its beneficiary had a voucher for the period already, it names that one as the
// voucher it replaces.
std::vector<IssuedVoucher> emitir_comprobantes(const std::vector<VoucherToIssue>& vouchers);

// Every voucher issued, newest first: id, agente_rif, anio, secuencia, numero, fecha_emision,
// periodo, beneficiario_id, beneficiario_rif, beneficiario_nombre, lineas (the ids joined by ","),
// cantidad_lineas, huella, total_monto, total_retenido, sustituye (null for none) and
// sustituido_por (the number of the voucher that replaced it, null while it stands).
std::vector<Record> get_comprobantes_emitidos();

}  // namespace quorvi
