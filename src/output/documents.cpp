#include "output/documents.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <string_view>

#include "database/database.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

struct Agente {
    std::string nombre, rif, domicilio, telefono;
};

Agente agente() {
    const ConfigRecord cfg = get_config();
    return {cfg.get_text("nombre_agente"), cfg.get_text("rif_agente"),
            get_ajuste_agente(AJUSTE_DOMICILIO), get_ajuste_agente(AJUSTE_TELEFONO)};
}

// Each text with its length before it, so that no two lists of texts give the same key; numbers
// as their shortest exact digits.
void add_field(std::string& key, std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}
void add_field(std::string& key, double v) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    add_field(key, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

template <typename T>
void por_nombre(std::vector<T>& v, std::string T::*nombre, std::int64_t T::*id) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) {
        return a.*nombre != b.*nombre ? a.*nombre < b.*nombre : a.*id < b.*id;
    });
}

}  // namespace

std::string huella_comprobante(const Comprobante& c) {
    std::string key;
    add_field(key, c.benef_rif);
    add_field(key, c.benef_nombre);
    for (const auto& l : c.lineas) {
        add_field(key, std::to_string(l.id));
        for (const std::string* t : {&l.fecha, &l.factura, &l.control, &l.codigo})
            add_field(key, *t);
        for (double v : {l.monto, l.porcentaje, l.sustraendo, l.retenido}) add_field(key, v);
    }
    return QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

void emitir(std::vector<Comprobante>& comprobantes) {
    std::vector<VoucherToIssue> pedidos;
    pedidos.reserve(comprobantes.size());
    for (const Comprobante& c : comprobantes) {
        VoucherToIssue v;
        v.agente_rif = c.agente_rif;
        v.periodo = c.periodo;
        v.beneficiario_id = c.beneficiario_id;
        v.beneficiario_rif = c.benef_rif;
        v.beneficiario_nombre = c.benef_nombre;
        for (const auto& l : c.lineas) v.lineas.push_back(l.id);
        v.huella = huella_comprobante(c);
        v.total_monto = c.total_monto;
        v.total_retenido = c.total_retenido;
        pedidos.push_back(std::move(v));
    }
    const std::vector<IssuedVoucher> dados = emitir_comprobantes(pedidos);
    for (std::size_t i = 0; i < comprobantes.size(); ++i) {
        Comprobante& c = comprobantes[i];
        c.numero = dados[i].numero;
        c.sustituye = dados[i].sustituye;
        // YYYY-MM-DD HH:MM:SS as DD/MM/YYYY.
        const std::string& f = dados[i].fecha_emision;
        c.fecha_emision =
            f.size() >= 10 ? f.substr(8, 2) + "/" + f.substr(5, 2) + "/" + f.substr(0, 4) : f;
    }
}

std::vector<Comprobante> emitir_comprobantes_periodo(const PeriodRecord& periodo,
                                                     const std::optional<std::string>& rif) {
    std::vector<Comprobante> cs = comprobantes_periodo(periodo, rif);
    if (!cs.empty()) emitir(cs);
    return cs;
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
    std::vector<std::array<SumaCentimos, 3>> sumas;  // amount, sustraendo, withheld per voucher
    std::map<std::int64_t, std::size_t> pos;         // beneficiary id -> voucher
    for (const auto& l : get_retenciones_periodo(pid, true)) {
        if (rif && l.get_text("rif") != *rif) continue;
        const std::int64_t bid = l.get_int("beneficiario_id");
        auto [it, nuevo] = pos.try_emplace(bid, out.size());
        if (nuevo) {
            Comprobante c;
            c.periodo = clave;
            c.agente_nombre = ag.nombre;
            c.agente_rif = ag.rif;
            c.agente_domicilio = ag.domicilio;
            c.agente_telefono = ag.telefono;
            c.beneficiario_id = bid;
            c.benef_nombre = l.get_text("nombre");
            c.benef_rif = l.get_text("rif");
            c.benef_tipo = l.get_text("tipo_persona");
            out.push_back(std::move(c));
            sumas.emplace_back();
        }
        Comprobante& c = out[it->second];
        LineaComprobante ln;
        ln.id = l.get_int("id");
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
        auto& s = sumas[it->second];
        s[0].add(ln.monto);
        s[1].add(ln.sustraendo);
        s[2].add(ln.retenido);
        c.lineas.push_back(std::move(ln));
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].total_monto = sumas[i][0].total();
        out[i].total_sustraendo = sumas[i][1].total();
        out[i].total_retenido = sumas[i][2].total();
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
    rel.agente_domicilio = ag.domicilio;
    rel.agente_telefono = ag.telefono;
    std::map<std::int64_t, std::size_t> pos;
    struct Sumas {
        std::array<SumaCentimos, 12> monto, retenido;
        SumaCentimos total_monto, total_retenido;
        std::map<std::string, std::pair<SumaCentimos, SumaCentimos>> concepto;  // by code
    };
    std::vector<Sumas> sumas;  // per beneficiary, as rel.beneficiarios
    const auto catalogue = conceptos_por_codigo();
    const auto facts = datos_conceptos();
    // The concept of a line in a beneficiary's list, added in code order the first time.
    auto concept_of = [&](RelacionBeneficiario& b, const std::string& code) -> ConceptoRelacion& {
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
                sumas.emplace_back();
            }
            Sumas& s = sumas[it->second];
            const double monto = l.get_double("monto_operacion");
            const double ret = l.get_double("monto_retenido");
            s.monto[m].add(monto);
            s.retenido[m].add(ret);
            s.total_monto.add(monto);
            s.total_retenido.add(ret);
            const std::string code = codigo_de_tres(l.get_text("codigo_concepto"));
            ConceptoRelacion& c = concept_of(rel.beneficiarios[it->second], code);
            const double pct = l.get_double("porcentaje_retencion");
            // One rate for the code in the year, or none shown when its lines differ.
            if (c.lineas == 0)
                c.porcentaje = pct;
            else if (c.porcentaje && *c.porcentaje != pct)
                c.porcentaje.reset();
            ++c.lineas;
            auto& [cm, cr] = s.concepto[code];
            cm.add(monto);
            cr.add(ret);
        }
    }
    for (std::size_t i = 0; i < sumas.size(); ++i) {
        RelacionBeneficiario& b = rel.beneficiarios[i];
        for (std::size_t m = 0; m < 12; ++m) {
            b.monto[m] = sumas[i].monto[m].total();
            b.retenido[m] = sumas[i].retenido[m].total();
        }
        b.total_monto = sumas[i].total_monto.total();
        b.total_retenido = sumas[i].total_retenido.total();
        for (auto& c : b.conceptos) {
            const auto& [cm, cr] = sumas[i].concepto[c.codigo];
            c.monto = cm.total();
            c.retenido = cr.total();
        }
    }
    por_nombre(rel.beneficiarios, &RelacionBeneficiario::nombre,
               &RelacionBeneficiario::beneficiario_id);
    return rel;
}

}  // namespace quorvi
