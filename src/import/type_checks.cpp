// Warnings about a preview's concept codes and RIFs: a line whose code is for another person type
// than its beneficiary's, and RIFs whose check digit is wrong.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "database/database.h"
#include "import/import.h"
#include "import/resolver.h"
#include "rules/concepts.h"

namespace quorvi {

namespace {

std::vector<TypeMismatchRow> mismatches(PreviewLines rows,
                                        const std::vector<std::int64_t>& ticked) {
    const auto codes = conceptos_por_codigo();
    std::unordered_map<std::string, std::string> stored_type;  // by RIF
    BeneficiaryResolver resolver(true, true);
    std::vector<TypeMismatchRow> out;
    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        const Filing f = resolver.resolve(rec);
        if (f.left_out) return;
        const auto code = codes.find(codigo_de_tres(rec.cod));
        if (code == codes.end()) return;
        std::string tipo;
        if (f.nuevo) {
            tipo = resolver.nuevos().at(*f.nuevo).tipo_persona;
        } else {
            auto [it, fresh] = stored_type.try_emplace(f.rif);
            if (fresh)
                if (const auto b = find_beneficiario_by_rif(f.rif))
                    it->second = b->get_text("tipo_persona");
            tipo = it->second;
        }
        std::string aviso = aviso_tipo_persona(code->first, code->second.get_text("descripcion"),
                                               code->second.get_text("tipo_persona"), f.rif, tipo);
        if (!aviso.empty()) out.push_back({id, std::move(aviso)});
    });
    return out;
}

std::vector<std::string> rif_warnings(PreviewLines rows) {
    std::unordered_set<std::string> seen;  // the same RIFs repeat over many rows
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view rif = rows.at(i).rif;
        if (!seen.emplace(rif).second) continue;
        std::string aviso = aviso_digito_rif(rif);
        if (!aviso.empty()) out.push_back(std::move(aviso));
    }
    return out;
}

}  // namespace

std::vector<TypeMismatchRow> revisar_tipos_persona(const PreviewStore& preview,
                                                   const std::vector<std::int64_t>& ticked) {
    return mismatches(PreviewLines(preview), ticked);
}

std::vector<TypeMismatchRow> revisar_tipos_persona(const std::vector<PreviewRecord>& preview,
                                                   const std::vector<std::int64_t>& ticked) {
    return mismatches(PreviewLines(preview), ticked);
}

std::vector<std::string> avisos_rif_preview(const PreviewStore& preview) {
    return rif_warnings(PreviewLines(preview));
}

std::vector<std::string> avisos_rif_preview(const std::vector<PreviewRecord>& preview) {
    return rif_warnings(PreviewLines(preview));
}

}  // namespace quorvi
