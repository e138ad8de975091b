#include "output/documents.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "database/database.h"

namespace quorvi {

namespace {

struct Agente {
    std::string nombre, rif;
};

Agente agente() {
    const ConfigRecord cfg = get_config();
    return {cfg.get_text("nombre_agente"), cfg.get_text("rif_agente")};
}

template <typename T>
void por_nombre(std::vector<T>& v, std::string T::*nombre, std::int64_t T::*id) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) {
        return a.*nombre != b.*nombre ? a.*nombre < b.*nombre : a.*id < b.*id;
    });
}

}  // namespace

std::string numero_comprobante(const std::string& periodo, std::int64_t beneficiario_id) {
    char id[32];
    std::snprintf(id, sizeof id, "%06lld", static_cast<long long>(beneficiario_id));
    return periodo + "-" + id;
}

std::string nombre_mes(int mes) {
    static const char* const NOMBRES[] = {"Enero",      "Febrero", "Marzo",     "Abril",
                                          "Mayo",       "Junio",   "Julio",     "Agosto",
                                          "Septiembre", "Octubre", "Noviembre", "Diciembre"};
    return mes >= 1 && mes <= 12 ? NOMBRES[mes - 1] : std::to_string(mes);
}

std::vector<Comprobante> comprobantes_periodo(const PeriodRecord& periodo,
                                              const std::optional<std::string>& rif) {
    const std::int64_t pid = periodo.get_int("id");
    const std::string clave = periodo.get_text("periodo");
    const Agente ag = agente();
    std::map<std::string, std::string> conceptos;
    for (const auto& c : get_resumen_por_concepto(pid))
        conceptos[c.get_text("codigo_concepto")] =
            descripcion_documento(c.get_text("codigo_concepto"), c.get_text("descripcion"));
    const auto facts = datos_conceptos();
    const PorcionesDeLinea tramos = porciones_del_periodo(pid);

    std::vector<Comprobante> out;
    std::map<std::int64_t, std::size_t> pos;  // beneficiary id -> voucher
    for (const auto& l : get_retenciones_periodo(pid, true)) {
        if (rif && l.get_text("rif") != *rif) continue;
        const std::int64_t bid = l.get_int("beneficiario_id");
        auto [it, nuevo] = pos.try_emplace(bid, out.size());
        if (nuevo) {
            Comprobante c;
            c.numero = numero_comprobante(clave, bid);
            c.periodo = clave;
            c.agente_nombre = ag.nombre;
            c.agente_rif = ag.rif;
            c.beneficiario_id = bid;
            c.benef_nombre = l.get_text("nombre");
            c.benef_rif = l.get_text("rif");
            c.benef_tipo = l.get_text("tipo_persona");
            out.push_back(std::move(c));
        }
        Comprobante& c = out[it->second];
        LineaComprobante ln;
        ln.fecha = l.get_text("fecha_operacion");
        ln.factura = l.get_text("numero_factura");
        ln.control = l.get_text("numero_control");
        ln.codigo = l.get_text("codigo_concepto");
        const auto d = conceptos.find(ln.codigo);
        ln.concepto = d != conceptos.end() ? d->second : std::string();
        ln.monto = l.get_double("monto_operacion");
        ln.porcentaje = l.get_double("porcentaje_retencion");
        ln.sustraendo = l.get_double("sustraendo");
        ln.retenido = l.get_double("monto_retenido");
        if (const auto f = facts.find(codigo_de_tres(ln.codigo)); f != facts.end()) {
            ln.base_pct = f->second.base_pct;
            if (f->second.tarifa == Tarifa::Tarifa2) ln.tramos = tramos(l);
        }
        ln.base = base_de_calculo(ln.monto, ln.base_pct);
        c.total_monto += ln.monto;
        c.total_sustraendo += ln.sustraendo;
        c.total_retenido += ln.retenido;
        c.lineas.push_back(std::move(ln));
    }
    por_nombre(out, &Comprobante::benef_nombre, &Comprobante::beneficiario_id);

    // The year's last voucher carries the year's totals.
    if (periodo.get_int("mes") == 12 && !out.empty()) {
        const RelacionAnual rel = relacion_anual(periodo.get_int("anio"));
        std::map<std::int64_t, const RelacionBeneficiario*> por_id;
        for (const auto& b : rel.beneficiarios) por_id[b.beneficiario_id] = &b;
        for (auto& c : out)
            if (auto it = por_id.find(c.beneficiario_id); it != por_id.end())
                c.total_anio = std::make_pair(it->second->total_monto, it->second->total_retenido);
    }
    return out;
}

RelacionAnual relacion_anual(std::int64_t anio,
                             const std::optional<std::int64_t>& beneficiario_id) {
    RelacionAnual rel;
    rel.anio = anio;
    const Agente ag = agente();
    rel.agente_nombre = ag.nombre;
    rel.agente_rif = ag.rif;
    std::map<std::int64_t, std::size_t> pos;
    const auto catalogue = conceptos_por_codigo();
    const auto facts = datos_conceptos();
    // The concept of a line in a beneficiary's list, added in code order the first time.
    auto concept_of = [&](RelacionBeneficiario& b, const std::string& stored) -> ConceptoRelacion& {
        const std::string code = codigo_de_tres(stored);
        auto it = std::lower_bound(
            b.conceptos.begin(), b.conceptos.end(), code,
            [](const ConceptoRelacion& c, const std::string& k) { return c.codigo < k; });
        if (it != b.conceptos.end() && it->codigo == code) return *it;
        ConceptoRelacion c;
        c.codigo = code;
        if (const auto d = catalogue.find(code); d != catalogue.end())
            c.concepto = descripcion_documento(code, d->second.get_text("descripcion"));
        if (const auto f = facts.find(code); f != facts.end()) {
            c.base_pct = f->second.base_pct;
            c.tarifa2 = f->second.tarifa == Tarifa::Tarifa2;
        }
        return *b.conceptos.insert(it, std::move(c));
    };
    for (const auto& p : get_all_periodos()) {
        if (p.get_int("anio") != anio) continue;
        const std::int64_t mes = p.get_int("mes");
        if (mes < 1 || mes > 12) continue;
        const auto m = static_cast<std::size_t>(mes - 1);
        for (const auto& l : get_retenciones_periodo(p.get_int("id"), true)) {
            const std::int64_t bid = l.get_int("beneficiario_id");
            if (beneficiario_id && bid != *beneficiario_id) continue;
            auto [it, nuevo] = pos.try_emplace(bid, rel.beneficiarios.size());
            if (nuevo) {
                RelacionBeneficiario b;
                b.beneficiario_id = bid;
                b.nombre = l.get_text("nombre");
                b.rif = l.get_text("rif");
                b.tipo = l.get_text("tipo_persona");
                rel.beneficiarios.push_back(std::move(b));
            }
            RelacionBeneficiario& b = rel.beneficiarios[it->second];
            const double monto = l.get_double("monto_operacion");
            const double ret = l.get_double("monto_retenido");
            b.monto[m] += monto;
            b.retenido[m] += ret;
            b.total_monto += monto;
            b.total_retenido += ret;
            ConceptoRelacion& c = concept_of(b, l.get_text("codigo_concepto"));
            const double pct = l.get_double("porcentaje_retencion");
            // One rate for the code in the year, or none shown when its lines differ.
            if (c.lineas == 0)
                c.porcentaje = pct;
            else if (c.porcentaje && *c.porcentaje != pct)
                c.porcentaje.reset();
            ++c.lineas;
            c.monto += monto;
            c.retenido += ret;
        }
    }
    por_nombre(rel.beneficiarios, &RelacionBeneficiario::nombre,
               &RelacionBeneficiario::beneficiario_id);
    return rel;
}

}  // namespace quorvi
