#include "import/resolver.h"

#include "database/database.h"
#include "database/nfc.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// A name as storage keeps it and as a name search compares it.
std::string stored_name(const std::string& nombre) { return nfc(upper(trim(nombre))); }

}  // namespace

BeneficiaryResolver::BeneficiaryResolver(bool dry_run, bool preload)
    : preload_(preload || dry_run) {
    if (preload_)
        for (const BeneficiaryRecord& b : get_all_beneficiarios(false))
            known_.emplace(b.get_text("rif"), Known{b.get_int("id"), std::nullopt});
}

bool BeneficiaryResolver::usable_rif(const std::string& rif) {
    if (rif.empty()) return false;
    auto it = rif_ok_.find(rif);
    if (it == rif_ok_.end()) it = rif_ok_.emplace(rif, valid_rif(rif)).first;
    return it->second;
}

const std::optional<BeneficiaryResolver::NameMatch>& BeneficiaryResolver::by_name(
    const std::string& nombre) {
    auto it = by_name_.find(nombre);
    if (it != by_name_.end()) return it->second;
    std::optional<NameMatch> found;
    // An empty name would match every beneficiary and file the line under a stranger.
    const std::string wanted = stored_name(nombre);
    if (!wanted.empty()) {
        if (auto b = find_beneficiario_by_name(nombre)) {
            found = NameMatch{b->get_text("rif"), b->get_text("nombre")};
        } else {
            // New beneficiaries will take ids after every stored one, in this order. Both names
            // are upper-case NFC, so the search's case-blind LIKE is a plain substring test here.
            for (const NewBeneficiary& n : nuevos_)
                if (n.nombre.find(wanted) != std::string::npos) {
                    found = NameMatch{n.rif, n.nombre};
                    break;
                }
        }
    }
    if (!found) ++names_unmatched_;
    return by_name_.emplace(nombre, std::move(found)).first->second;
}

const BeneficiaryResolver::Resolved& BeneficiaryResolver::beneficiary(const std::string& rif,
                                                                      const PreviewRecord& rec) {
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
        nuevos_.push_back({key, stored_name(rec.get_text("nombre")), rec.get_text("tipo", "PNR"),
                           rec.get_text("cat", "MEDICO")});
        if (names_unmatched_ > 0) {
            std::erase_if(by_name_, [](const auto& kv) { return !kv.second.has_value(); });
            names_unmatched_ = 0;
        }
    }
    return ids_.emplace(rif, Resolved{kit->second, key}).first->second;
}

Filing BeneficiaryResolver::resolve(const PreviewRecord& rec) {
    Filing f;
    std::string rif = rec.get_text("rif");
    if (!usable_rif(rif)) {
        const std::optional<NameMatch>& match = by_name(rec.get_text("nombre"));
        if (!match) {
            f.left_out = true;
            return f;
        }
        f.by_name = true;
        f.nombre = match->nombre;
        rif = match->rif;
    }
    const Resolved& b = beneficiary(rif, rec);
    f.beneficiario_id = b.who.id;
    f.nuevo = b.who.nuevo;
    f.rif = b.rif;
    return f;
}

}  // namespace quorvi
