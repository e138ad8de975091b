// The checks the window runs before an import to ask the user: where each ticked row will be
// filed, which rows the period already holds, which are dated in another month.

#include <charconv>
#include <string_view>
#include <unordered_set>

#include "database/database.h"
#include "import/import.h"
#include "import/resolver.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// What makes a line the same as another: beneficiary RIF, invoice, control, date and amount. Each
// text goes in with its length, so no text can pass for two; the amount as its exact digits.
std::string line_key(std::string_view rif, std::string_view fac, std::string_view ctrl,
                     std::string_view fecha, double monto) {
    std::string key;
    for (std::string_view t : {rif, fac, ctrl, fecha}) {
        key += std::to_string(t.size());
        key += ':';
        key += t;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, monto);
    key.append(buf, res.ptr);
    return key;
}

std::vector<RowFiling> revisar(PreviewLines rows, const std::vector<std::int64_t>& ticked) {
    BeneficiaryResolver resolver(true, true);
    std::vector<RowFiling> out;
    out.reserve(ticked.size());
    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        Filing f = resolver.resolve(rec);
        out.push_back({id, f.left_out, f.by_name, std::move(f.rif), std::move(f.nombre)});
    });
    return out;
}

std::vector<std::int64_t> duplicados(PreviewLines rows, const std::vector<std::int64_t>& ticked,
                                     std::int64_t periodo_id) {
    std::unordered_set<std::string> stored;
    for (const WithholdingRecord& r : get_retenciones_periodo(periodo_id))
        stored.insert(line_key(r.get_text("rif"), r.get_text("numero_factura"),
                               r.get_text("numero_control"), r.get_text("fecha_operacion"),
                               r.get_double("monto_operacion")));
    std::vector<std::int64_t> out;
    if (stored.empty()) return out;
    BeneficiaryResolver resolver(true, true);
    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        const Filing f = resolver.resolve(rec);
        if (f.left_out) return;
        if (stored.contains(line_key(f.rif, rec.fac, rec.ctrl, rec.fecha, rec.monto)))
            out.push_back(id);
    });
    return out;
}

std::vector<OutOfPeriodRow> fuera_del_periodo(PreviewLines rows,
                                              const std::vector<std::int64_t>& ticked,
                                              const std::string& periodo) {
    std::vector<OutOfPeriodRow> out;
    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        const auto d = leer_fecha(rec.fecha);
        if (!d) return;
        std::string mes = periodo_key(d->year, d->month);
        if (mes != periodo) out.push_back({id, std::string(rec.fecha), std::move(mes)});
    });
    return out;
}

}  // namespace

std::vector<RowFiling> revisar_beneficiarios(const PreviewStore& preview,
                                             const std::vector<std::int64_t>& ticked) {
    return revisar(PreviewLines(preview), ticked);
}

std::vector<RowFiling> revisar_beneficiarios(const std::vector<PreviewRecord>& preview,
                                             const std::vector<std::int64_t>& ticked) {
    return revisar(PreviewLines(preview), ticked);
}

std::vector<std::int64_t> buscar_duplicados(const PreviewStore& preview,
                                            const std::vector<std::int64_t>& ticked,
                                            std::int64_t periodo_id) {
    return duplicados(PreviewLines(preview), ticked, periodo_id);
}

std::vector<std::int64_t> buscar_duplicados(const std::vector<PreviewRecord>& preview,
                                            const std::vector<std::int64_t>& ticked,
                                            std::int64_t periodo_id) {
    return duplicados(PreviewLines(preview), ticked, periodo_id);
}

std::vector<OutOfPeriodRow> fechas_fuera_del_periodo(const PreviewStore& preview,
                                                     const std::vector<std::int64_t>& ticked,
                                                     const std::string& periodo) {
    return fuera_del_periodo(PreviewLines(preview), ticked, periodo);
}

std::vector<OutOfPeriodRow> fechas_fuera_del_periodo(const std::vector<PreviewRecord>& preview,
                                                     const std::vector<std::int64_t>& ticked,
                                                     const std::string& periodo) {
    return fuera_del_periodo(PreviewLines(preview), ticked, periodo);
}

}  // namespace quorvi
