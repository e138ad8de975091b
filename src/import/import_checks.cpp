// The checks the window runs before an import to ask the user: where each ticked row will be
// filed, which rows the period already holds, which are dated in another month.

#include <charconv>
#include <unordered_set>

#include "database/database.h"
#include "import/import.h"
#include "import/resolver.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// Calls f(id, record) for each ticked id that is a position in the preview, in ticked order.
template <class F>
void for_each_ticked(const std::vector<PreviewRecord>& preview,
                     const std::vector<std::int64_t>& ticked, F&& f) {
    for (std::int64_t id : ticked)
        if (id >= 0 && static_cast<std::uint64_t>(id) < preview.size())
            f(id, preview[static_cast<std::size_t>(id)]);
}

// What makes a line the same as another: beneficiary RIF, invoice, control, date and amount. Each
// text goes in with its length, so no text can pass for two; the amount as its exact digits.
std::string line_key(const std::string& rif, const std::string& fac, const std::string& ctrl,
                     const std::string& fecha, double monto) {
    std::string key;
    for (const std::string* t : {&rif, &fac, &ctrl, &fecha}) {
        key += std::to_string(t->size());
        key += ':';
        key += *t;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, monto);
    key.append(buf, res.ptr);
    return key;
}

}  // namespace

std::vector<RowFiling> revisar_beneficiarios(const std::vector<PreviewRecord>& preview,
                                             const std::vector<std::int64_t>& ticked) {
    BeneficiaryResolver resolver(true, true);
    std::vector<RowFiling> out;
    out.reserve(ticked.size());
    for_each_ticked(preview, ticked, [&](std::int64_t id, const PreviewRecord& rec) {
        Filing f = resolver.resolve(rec);
        out.push_back({id, f.left_out, f.by_name, std::move(f.rif), std::move(f.nombre)});
    });
    return out;
}

std::vector<std::int64_t> buscar_duplicados(const std::vector<PreviewRecord>& preview,
                                            const std::vector<std::int64_t>& ticked,
                                            std::int64_t periodo_id) {
    std::unordered_set<std::string> stored;
    for (const WithholdingRecord& r : get_retenciones_periodo(periodo_id))
        stored.insert(line_key(r.get_text("rif"), r.get_text("numero_factura"),
                               r.get_text("numero_control"), r.get_text("fecha_operacion"),
                               r.get_double("monto_operacion")));
    std::vector<std::int64_t> out;
    if (stored.empty()) return out;
    BeneficiaryResolver resolver(true, true);
    for_each_ticked(preview, ticked, [&](std::int64_t id, const PreviewRecord& rec) {
        const Filing f = resolver.resolve(rec);
        if (f.left_out) return;
        if (stored.contains(line_key(f.rif, rec.get_text("fac"), rec.get_text("ctrl"),
                                     rec.get_text("fecha"), rec.get_double("monto"))))
            out.push_back(id);
    });
    return out;
}

std::vector<OutOfPeriodRow> fechas_fuera_del_periodo(const std::vector<PreviewRecord>& preview,
                                                     const std::vector<std::int64_t>& ticked,
                                                     const std::string& periodo) {
    std::vector<OutOfPeriodRow> out;
    for_each_ticked(preview, ticked, [&](std::int64_t id, const PreviewRecord& rec) {
        std::string fecha = rec.get_text("fecha");
        const auto d = leer_fecha(fecha);
        if (!d) return;
        std::string mes = periodo_key(d->year, d->month);
        if (mes != periodo) out.push_back({id, std::move(fecha), std::move(mes)});
    });
    return out;
}

}  // namespace quorvi
