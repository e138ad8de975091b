// The warnings about person types and RIF check digits shown before a declaration is written.

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

#include "database/database.h"
#include "declaration/declaration.h"
#include "rules/concepts.h"

namespace quorvi {

AvisosDeclaracion avisos_declaracion(const std::string& rif_agente, const LineList& lineas) {
    const auto codes = conceptos_por_codigo();
    AvisosDeclaracion out;
    std::set<std::string> said;
    auto add = [&](std::vector<std::string>& to, std::string text) {
        if (!text.empty() && said.insert(text).second) to.push_back(std::move(text));
    };
    add(out.rifs, aviso_digito_rif(rif_agente));
    auto text = [&](std::size_t i, LineField f) { return value_text(lineas.get(i, f).value()); };
    // The warnings depend on a line's beneficiary and code only: each pair is looked at once.
    std::vector<bool> rif_seen;
    std::vector<std::pair<std::string, std::vector<bool>>> code_seen;  // a period has few codes
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        if (!lineas.ticked(i)) continue;
        const std::size_t b = lineas.beneficiary(i);
        const std::string code = text(i, LineField::Codigo);
        auto at = std::find_if(code_seen.begin(), code_seen.end(),
                               [&](const auto& c) { return c.first == code; });
        if (at == code_seen.end()) at = code_seen.insert(code_seen.end(), {code, {}});
        std::vector<bool>& seen = at->second;
        if (b < seen.size() && seen[b] && b < rif_seen.size() && rif_seen[b]) continue;
        if (b >= seen.size()) seen.resize(b + 1);
        if (b >= rif_seen.size()) rif_seen.resize(b + 1);
        const std::string rif = text(i, LineField::Rif);
        const auto c = codes.find(codigo_de_tres(code));
        if (!seen[b] && c != codes.end())
            add(out.tipos, aviso_tipo_persona(c->first, c->second.get_text("descripcion"),
                                              c->second.get_text("tipo_persona"), rif,
                                              text(i, LineField::TipoPersona)));
        if (!rif_seen[b]) add(out.rifs, aviso_digito_rif(rif));
        seen[b] = rif_seen[b] = true;
    }
    return out;
}

}  // namespace quorvi
