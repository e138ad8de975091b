#pragma once
// The beneficiary each ticked preview line is filed under, found as the import finds it. Shared by
// the import and by the checks that tell the user beforehand what the import will do.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/record.h"

namespace quorvi {

// Where one line goes.
struct Filing {
    bool left_out = false;  // no usable RIF and no beneficiary whose name contains the line's
    bool by_name = false;   // filed under a beneficiary found by its name
    std::string rif;        // the beneficiary's RIF, normalised as stored
    std::string nombre;     // by name: the beneficiary's stored name
    std::int64_t beneficiario_id = 0;  // 0 in a dry run for a beneficiary not yet stored
};

// Resolves lines in the import's order: a line's RIF when valid_rif accepts it, otherwise the
// first beneficiary whose name contains the line's name (none for an empty name); a RIF that no
// beneficiary has yet gets one, named after the line. What storage answered is remembered:
// beneficiaries are never updated or deleted, so a RIF's id and a name's match stay true; only
// "no match" can change, when a beneficiary is created, so those answers are forgotten then.
//
// A dry run creates nothing: it reads every beneficiary once and keeps those it would create, so
// that a later line finds them by name as the import would.
class BeneficiaryResolver {
public:
    // `preload`: read every beneficiary at once rather than ask storage for each RIF (a dry run
    // always does).
    BeneficiaryResolver(bool dry_run, bool preload);

    Filing resolve(const PreviewRecord& rec);

private:
    struct NameMatch {
        std::string rif, nombre;
    };
    struct Pending {
        std::string rif, nombre;  // as get_or_create_beneficiario would store them
    };

    bool usable_rif(const std::string& rif);
    const std::optional<NameMatch>& by_name(const std::string& nombre);
    struct Stored {
        std::int64_t id;
        std::string rif;  // normalised
    };
    const Stored& beneficiary(const std::string& rif, const PreviewRecord& rec);

    bool dry_run_;
    std::unordered_map<std::string, bool> rif_ok_;
    std::unordered_map<std::string, Stored> ids_;          // RIF as the line gives it
    std::unordered_map<std::string, std::int64_t> known_;  // normalised RIF, as stored
    std::unordered_map<std::string, std::optional<NameMatch>> by_name_;
    std::size_t names_unmatched_ = 0;
    std::vector<Pending> pending_;  // dry run: the beneficiaries it would create, in order
};

}  // namespace quorvi
