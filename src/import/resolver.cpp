#include "import/resolver.h"

#include "database/database.h"
#include "database/nfc.h"
#include "import/preview_store.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// A name as storage keeps it and as a name search compares it.
std::string stored_name(std::string_view nombre) { return nfc(upper(trim(nombre))); }

}  // namespace

std::size_t PreviewLines::size() const { return recs_ ? recs_->size() : store_->size(); }

std::string_view PreviewLines::view(const PreviewRecord& rec, std::string_view key,
                                    std::string& buf, bool* missing) {
    const Value* v = rec.find(key);
    if (missing) *missing = !v || std::holds_alternative<std::monostate>(*v);
    if (!v) return {};
    if (const auto* s = std::get_if<std::string>(v)) return *s;
    buf = value_text(*v);
    return buf;
}

const PreviewLine& PreviewLines::at(std::size_t i) {
    PreviewLine& l = line_;
    if (store_) {
        const PreviewStore& s = *store_;
        l.fecha = s.fecha(i);
        l.rif = s.rif(i);
        l.nombre = s.nombre(i);
        l.fac = s.fac(i, bufs_[0]);
        l.ctrl = s.ctrl(i, bufs_[1]);
        l.cod = s.cod(i);
        l.cat = s.cat(i);
        l.tipo_nuevo = s.tipo(i).empty() ? std::string_view("PNR") : s.tipo(i);
        l.cat_nuevo = l.cat.empty() ? std::string_view("MEDICO") : l.cat;
        l.origen = s.origen(i);
        l.monto = s.monto(i);
        l.pct = &s.pct(i);
        return l;
    }
    // A record's entries as get_text reads them; a new beneficiary's type and category fall back
    // to the doctors' when the record has none.
    const PreviewRecord& rec = (*recs_)[i];
    l.fecha = view(rec, "fecha", bufs_[0]);
    l.rif = view(rec, "rif", bufs_[1]);
    l.nombre = view(rec, "nombre", bufs_[2]);
    l.fac = view(rec, "fac", bufs_[3]);
    l.ctrl = view(rec, "ctrl", bufs_[4]);
    l.cod = view(rec, "cod", bufs_[5]);
    bool no_cat = false, no_tipo = false;
    l.cat = view(rec, "cat", bufs_[6], &no_cat);
    l.tipo_nuevo = view(rec, "tipo", bufs_[7], &no_tipo);
    if (no_tipo) l.tipo_nuevo = "PNR";
    l.cat_nuevo = no_cat ? std::string_view("MEDICO") : l.cat;
    bool no_origen = false;
    l.origen = view(rec, "origen", bufs_[9], &no_origen);
    if (no_origen) l.origen = origen_por_categoria(l.cat);
    l.monto = rec.get_double("monto");
    l.pct = rec.find("pct");
    return l;
}

BeneficiaryResolver::BeneficiaryResolver(bool dry_run, bool preload)
    : preload_(preload || dry_run) {
    if (preload_)
        for (const BeneficiaryRecord& b : get_all_beneficiarios(false))
            known_.emplace(b.get_text("rif"), Known{b.get_int("id"), std::nullopt});
}

bool BeneficiaryResolver::usable_rif(std::string_view rif) {
    if (rif.empty()) return false;
    auto it = rif_ok_.find(rif);
    if (it == rif_ok_.end()) it = rif_ok_.emplace(std::string(rif), valid_rif(rif)).first;
    return it->second;
}

const std::optional<BeneficiaryResolver::NameMatch>& BeneficiaryResolver::by_name(
    std::string_view nombre) {
    auto it = by_name_.find(nombre);
    if (it != by_name_.end()) return it->second;
    std::optional<NameMatch> found;
    // An empty name would match every beneficiary and file the line under a stranger.
    const std::string wanted = stored_name(nombre);
    if (!wanted.empty()) {
        // New beneficiaries will take ids after every stored one, in this order: a stored one of
        // the same name, a new one, then a stored one whose name contains the line's, a new one.
        // Names are upper-case NFC, so the search's case-blind LIKE is a plain substring test.
        const BusquedaPorNombre stored = buscar_beneficiario_por_nombre(std::string(nombre));
        auto new_one = [&](bool parcial) -> std::optional<NameMatch> {
            for (const NewBeneficiary& n : nuevos_)
                if (parcial ? n.nombre.find(wanted) != std::string::npos : n.nombre == wanted)
                    return NameMatch{n.rif, n.nombre, parcial};
            return std::nullopt;
        };
        if (stored.igual)
            found = NameMatch{stored.igual->get_text("rif"), stored.igual->get_text("nombre")};
        if (!found) found = new_one(false);
        if (!found && stored.contiene)
            found = NameMatch{stored.contiene->get_text("rif"), stored.contiene->get_text("nombre"),
                              true};
        if (!found) found = new_one(true);
    }
    if (!found || found->parcial) ++names_inexact_;
    return by_name_.emplace(std::string(nombre), std::move(found)).first->second;
}

const BeneficiaryResolver::Resolved& BeneficiaryResolver::beneficiary(std::string_view rif,
                                                                      const PreviewLine& line) {
    auto it = ids_.find(rif);
    if (it != ids_.end()) return it->second;
    // The same normalisation get_or_create_beneficiario applies before its look-up.
    const std::string key = normalizar_rif(rif);
    auto kit = known_.find(key);
    if (kit == known_.end() && !preload_)
        if (auto b = find_beneficiario_by_rif(key))
            kit = known_.emplace(key, Known{b->get_int("id"), std::nullopt}).first;
    if (kit == known_.end()) {
        kit = known_.emplace(key, Known{0, nuevos_.size()}).first;
        nuevos_.push_back({key, stored_name(line.nombre), std::string(line.tipo_nuevo),
                           std::string(line.cat_nuevo)});
        if (names_inexact_ > 0) {
            std::erase_if(by_name_,
                          [](const auto& kv) { return !kv.second || kv.second->parcial; });
            names_inexact_ = 0;
        }
    }
    return ids_.emplace(std::string(rif), Resolved{kit->second, key}).first->second;
}

Filing BeneficiaryResolver::resolve(const PreviewLine& line) {
    Filing f;
    std::string_view rif = line.rif;
    if (!usable_rif(rif)) {
        const std::optional<NameMatch>& match = by_name(line.nombre);
        if (!match) {
            f.left_out = true;
            return f;
        }
        f.by_name = true;
        f.parcial = match->parcial;
        f.nombre = match->nombre;
        rif = match->rif;
    }
    const Resolved& b = beneficiary(rif, line);
    f.beneficiario_id = b.who.id;
    f.nuevo = b.who.nuevo;
    f.rif = b.rif;
    return f;
}

LineFiler::LineFiler(bool dry_run, bool preload, const std::vector<RowFiling>& aceptadas)
    : resolver_(dry_run, preload) {
    for (const RowFiling& a : aceptadas) aceptadas_.emplace(a.id, a.rif);
}

Filing LineFiler::file(std::int64_t id, const PreviewLine& line) {
    Filing f = resolver_.resolve(line);
    if (f.parcial) {
        const auto it = aceptadas_.find(id);
        f.left_out = it == aceptadas_.end() || it->second != f.rif;
    }
    return f;
}

ImportLine import_line(const Filing& f, const PreviewLine& rec, std::int64_t periodo_id) {
    ImportLine l;
    l.nuevo = f.nuevo;
    BatchEntry& e = l.linea;
    e.periodo_id = periodo_id;
    e.beneficiario_id = f.beneficiario_id;
    e.numero_factura = rec.fac;
    e.numero_control = rec.ctrl;
    e.fecha_operacion = rec.fecha;
    e.monto_operacion = rec.monto;
    return l;
}

}  // namespace quorvi
