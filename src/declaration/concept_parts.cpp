// What the declaration takes from the concept codes: the parts each line is declared in, and the
// warnings about person types and RIF check digits shown before it is written.

#include <set>
#include <string>
#include <unordered_map>

#include "database/database.h"
#include "declaration/declaration.h"
#include "rules/concepts.h"

namespace quorvi {

PorcionesDeLinea porciones_del_periodo(std::int64_t periodo_id) {
    auto facts = datos_conceptos();
    auto before = acumulados_tarifa2_periodo(periodo_id);
    const double ut = get_config().get_double("valor_ut", 43.0);
    return [facts = std::move(facts), before = std::move(before), ut](const WithholdingRecord& r) {
        const auto f = facts.find(codigo_de_tres(r.get_text("codigo_concepto")));
        const auto b = before.find(r.get_int("id"));
        return porciones_declaradas(
            f != facts.end() ? f->second : DatosConcepto{}, r.get_double("monto_operacion"),
            r.get_double("porcentaje_retencion"), ut, b != before.end() ? b->second : 0.0);
    };
}

std::vector<std::string> avisos_declaracion(const std::string& rif_agente,
                                            const std::vector<WithholdingRecord>& lineas) {
    const auto codes = conceptos_por_codigo();
    std::vector<std::string> out;
    std::set<std::string> said;
    auto add = [&](std::string text) {
        if (!text.empty() && said.insert(text).second) out.push_back(std::move(text));
    };
    add(aviso_digito_rif(rif_agente));
    for (const WithholdingRecord& r : lineas) {
        const std::string rif = r.get_text("rif");
        const auto c = codes.find(codigo_de_tres(r.get_text("codigo_concepto")));
        if (c != codes.end())
            add(aviso_tipo_persona(c->first, c->second.get_text("descripcion"),
                                   c->second.get_text("tipo_persona"), rif,
                                   r.get_text("tipo_persona")));
        add(aviso_digito_rif(rif));
    }
    return out;
}

}  // namespace quorvi
