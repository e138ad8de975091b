#pragma once
// The beneficiary each ticked preview line is filed under, found as the import finds it. Shared by
// the import and by the checks that tell the user beforehand what the import will do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/operations.h"
#include "database/record.h"

namespace quorvi {

// Where one line goes.
struct Filing {
    bool left_out = false;  // no usable RIF and no beneficiary whose name contains the line's
    bool by_name = false;   // filed under a beneficiary found by its name
    std::string rif;        // the beneficiary's RIF, normalised as stored
    std::string nombre;     // by name: the beneficiary's stored name
    std::int64_t beneficiario_id = 0;  // a stored beneficiary's id; 0 for a new one
    std::optional<std::size_t> nuevo;  // a new beneficiary: its index in nuevos()
};

// Resolves lines in the import's order: a line's RIF when valid_rif accepts it, otherwise the
// first beneficiary whose name contains the line's name (none for an empty name); a RIF that no
// beneficiary has yet gets a new one, named after the line, which later lines find by RIF and by
// name after every stored beneficiary, as they would once it is stored. Writes nothing: the new
// beneficiaries are kept in nuevos() for the import to store with its lines.
//
// What storage answered is remembered: beneficiaries are never updated or deleted, so a RIF's id
// and a name's match stay true; only "no match" can change, when a new beneficiary is added, so
// those answers are forgotten then.
class BeneficiaryResolver {
public:
    // `preload`: read every beneficiary at once rather than ask storage for each RIF. `dry_run`
    // (the checks before an import) always preloads.
    BeneficiaryResolver(bool dry_run, bool preload);

    Filing resolve(const PreviewRecord& rec);

    // The beneficiaries the lines resolved so far need created, in the order they were met.
    const std::vector<NewBeneficiary>& nuevos() const { return nuevos_; }

private:
    struct NameMatch {
        std::string rif, nombre;
    };
    // A beneficiary by normalised RIF: stored (its id) or new (its index in nuevos_).
    struct Known {
        std::int64_t id = 0;
        std::optional<std::size_t> nuevo;
    };
    struct Resolved {
        Known who;
        std::string rif;  // normalised
    };

    bool usable_rif(const std::string& rif);
    const std::optional<NameMatch>& by_name(const std::string& nombre);
    const Resolved& beneficiary(const std::string& rif, const PreviewRecord& rec);

    bool preload_;
    std::unordered_map<std::string, bool> rif_ok_;
    std::unordered_map<std::string, Resolved> ids_;  // RIF as the line gives it
    std::unordered_map<std::string, Known> known_;   // normalised RIF, as stored
    std::unordered_map<std::string, std::optional<NameMatch>> by_name_;
    std::size_t names_unmatched_ = 0;
    std::vector<NewBeneficiary> nuevos_;
};

}  // namespace quorvi
