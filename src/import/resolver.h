#pragma once
// The beneficiary each ticked preview line is filed under, found as the import finds it. Shared by
// the import and by the checks that tell the user beforehand what the import will do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/operations.h"
#include "database/record.h"
#include "import/import.h"

namespace quorvi {

class PreviewStore;

// The entries of one preview row that the import and its checks read, viewed in place.
struct PreviewLine {
    std::string_view fecha, rif, nombre, fac, ctrl, cod, cat;
    std::string_view tipo_nuevo, cat_nuevo;  // type and category of a beneficiary it creates
    std::string_view origen;                 // the origin its stored line gets
    double monto = 0;
    const Value* pct = nullptr;  // the rate as the row carries it; null when it has none
};

// Reads rows of a preview list or a preview store as PreviewLines. The views stay valid until the
// next read.
class PreviewLines {
public:
    explicit PreviewLines(const std::vector<PreviewRecord>& recs) : recs_(&recs) {}
    explicit PreviewLines(const PreviewStore& store) : store_(&store) {}
    std::size_t size() const;
    const PreviewLine& at(std::size_t i);

private:
    std::string_view view(const PreviewRecord& rec, std::string_view key, std::string& buf,
                          bool* missing = nullptr);

    const std::vector<PreviewRecord>* recs_ = nullptr;
    const PreviewStore* store_ = nullptr;
    PreviewLine line_;
    std::string bufs_[10];
};

// Calls f(id, line) for each ticked id that is a row of the preview, in ticked order.
template <class F>
void for_each_ticked(PreviewLines& lines, const std::vector<std::int64_t>& ticked, F&& f) {
    const std::size_t n = lines.size();
    for (std::int64_t id : ticked)
        if (id >= 0 && static_cast<std::uint64_t>(id) < n)
            f(id, lines.at(static_cast<std::size_t>(id)));
}

// Where one line goes.
struct Filing {
    bool left_out = false;  // no usable RIF and no beneficiary found by the line's name
    bool by_name = false;   // filed under a beneficiary found by its name
    // By name: the beneficiary's name only contains the line's. Whether the line goes there is
    // the user's to say (see LineFiler).
    bool parcial = false;
    std::string rif;                   // the beneficiary's RIF, normalised as stored
    std::string nombre;                // by name: the beneficiary's stored name
    std::int64_t beneficiario_id = 0;  // a stored beneficiary's id; 0 for a new one
    std::optional<std::size_t> nuevo;  // a new beneficiary: its index in nuevos()
};

// Resolves lines in the import's order: a line's RIF when valid_rif accepts it, otherwise a
// beneficiary found by the line's name (none for an empty name): the first of the same name, made
// as stored names are (trimmed, upper-case, composed), else the first whose name contains it,
// marked `parcial`. A RIF that no beneficiary has yet gets a new one, named after the line, which
// later lines find by RIF and by name after every stored beneficiary, as they would once it is
// stored. Writes nothing: the new beneficiaries are kept in nuevos() for the import to store with
// its lines.
//
// What storage answered is remembered for the resolver's life (one import, one check, one
// preview): beneficiaries are never deleted, but one may be renamed or given another RIF meanwhile
// (on the Beneficiaries page, by another copy of the program), which only a later resolver sees;
// the import makes its own. An answer by part of a name, or none, can also change with the new
// beneficiaries the lines add, so those answers are forgotten when one is added.
class BeneficiaryResolver {
public:
    // `preload`: read every beneficiary at once rather than ask storage for each RIF. `dry_run`
    // (the checks before an import) always preloads.
    BeneficiaryResolver(bool dry_run, bool preload);

    Filing resolve(const PreviewLine& line);

    // The beneficiaries the lines resolved so far need created, in the order they were met.
    const std::vector<NewBeneficiary>& nuevos() const { return nuevos_; }

private:
    struct NameMatch {
        std::string rif, nombre;
        bool parcial = false;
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
    // Maps from text found by a string_view, without making a string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>()(s);
        }
    };
    template <class T>
    using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

    bool usable_rif(std::string_view rif);
    const std::optional<NameMatch>& by_name(std::string_view nombre);
    const Resolved& beneficiary(std::string_view rif, const PreviewLine& line);

    bool preload_;
    TextMap<bool> rif_ok_;
    TextMap<Resolved> ids_;  // RIF as the line gives it
    TextMap<Known> known_;   // normalised RIF, as stored
    TextMap<std::optional<NameMatch>> by_name_;
    std::size_t names_inexact_ = 0;  // answers in by_name_ that are none or partial
    std::vector<NewBeneficiary> nuevos_;
};

// Files lines as the import does: as the resolver says, but a line whose beneficiary was found by
// part of its name only when the user accepted that beneficiary for that row (`aceptadas`, rows of
// revisar_beneficiarios with the RIF they were shown with); otherwise it is left out, marked
// `parcial`.
class LineFiler {
public:
    LineFiler(bool dry_run, bool preload, const std::vector<RowFiling>& aceptadas);
    Filing file(std::int64_t id, const PreviewLine& line);
    const std::vector<NewBeneficiary>& nuevos() const { return resolver_.nuevos(); }

private:
    BeneficiaryResolver resolver_;
    std::unordered_map<std::int64_t, std::string> aceptadas_;  // row id -> RIF
};

// The line of an import for a filed row: its period, beneficiary, invoice, control, date and
// amount; the concept, rate, withholding and origin are left to the caller.
ImportLine import_line(const Filing& f, const PreviewLine& rec, std::int64_t periodo_id);

}  // namespace quorvi
