// The warnings about person types and RIF check digits shown before a declaration is written.

#include <set>
#include <string>
#include <unordered_map>

#include "database/database.h"
#include "declaration/declaration.h"
#include "rules/concepts.h"

namespace quorvi {

AvisosDeclaracion avisos_declaracion(const std::string& rif_agente,
                                     const std::vector<WithholdingRecord>& lineas) {
    const auto codes = conceptos_por_codigo();
    AvisosDeclaracion out;
    std::set<std::string> said;
    auto add = [&](std::vector<std::string>& to, std::string text) {
        if (!text.empty() && said.insert(text).second) to.push_back(std::move(text));
    };
    add(out.rifs, aviso_digito_rif(rif_agente));
    for (const WithholdingRecord& r : lineas) {
        const std::string rif = r.get_text("rif");
        const auto c = codes.find(codigo_de_tres(r.get_text("codigo_concepto")));
        if (c != codes.end())
            add(out.tipos, aviso_tipo_persona(c->first, c->second.get_text("descripcion"),
                                              c->second.get_text("tipo_persona"), rif,
                                              r.get_text("tipo_persona")));
        add(out.rifs, aviso_digito_rif(rif));
    }
    return out;
}

}  // namespace quorvi
