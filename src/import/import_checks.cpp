// The checks the window runs before an import to ask the user: where each ticked row will be
// filed, which rows the period already holds, which are dated in another month.

#include <string_view>

#include "database/database.h"
#include "import/import.h"
#include "import/resolver.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

std::vector<RowFiling> revisar(PreviewLines rows, const std::vector<std::int64_t>& ticked) {
    BeneficiaryResolver resolver(true, true);
    std::vector<RowFiling> out;
    out.reserve(ticked.size());
    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        Filing f = resolver.resolve(rec);
        out.push_back(
            {id, f.left_out, f.by_name, f.parcial, std::move(f.rif), std::move(f.nombre)});
    });
    return out;
}

std::vector<std::int64_t> duplicados(PreviewLines rows, const std::vector<std::int64_t>& ticked,
                                     std::int64_t periodo_id,
                                     const std::vector<RowFiling>& parciales) {
    LineFiler filer(true, true, parciales);
    std::vector<ImportLine> lines;
    std::vector<std::int64_t> ids;
    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        const Filing f = filer.file(id, rec);
        if (f.left_out) return;
        lines.push_back(import_line(f, rec, periodo_id));
        ids.push_back(id);
    });
    std::vector<std::int64_t> out;
    for (std::size_t i : lineas_repetidas(filer.nuevos(), lines)) out.push_back(ids[i]);
    return out;
}

std::vector<OutOfPeriodRow> fuera_del_periodo(PreviewLines rows,
                                              const std::vector<std::int64_t>& ticked,
                                              const std::string& periodo) {
    // Only the rows the import would store count: one it leaves out anyway is not asked about.
    BeneficiaryResolver resolver(true, true);
    std::vector<OutOfPeriodRow> out;
    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        const auto d = leer_fecha(rec.fecha);
        if (!d) return;
        if (resolver.resolve(rec).left_out) return;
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
                                            std::int64_t periodo_id,
                                            const std::vector<RowFiling>& por_nombre_parcial) {
    return duplicados(PreviewLines(preview), ticked, periodo_id, por_nombre_parcial);
}

std::vector<std::int64_t> buscar_duplicados(const std::vector<PreviewRecord>& preview,
                                            const std::vector<std::int64_t>& ticked,
                                            std::int64_t periodo_id,
                                            const std::vector<RowFiling>& por_nombre_parcial) {
    return duplicados(PreviewLines(preview), ticked, periodo_id, por_nombre_parcial);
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
