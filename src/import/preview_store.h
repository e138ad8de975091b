#pragma once
// The import preview: the rows of a load kept column by column. Amounts are doubles; every text
// lives once in one arena and rows hold its index, so the 2,000 names of a 100,000-row workbook
// are kept 2,000 times, not 100,000; a doctors' invoice number is its sheet's prefix and a running
// number; the fixed values of a reader (code, rate, type, category) are one small profile index.
// A row costs about 45 bytes. PreviewRecord, the map a caller can read by key, is made on demand.
//
// A row's position is its row id in the preview table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/record.h"

namespace quorvi {

// The origin the import stores for a line of the given category when the line names none:
// "IMPORTADO_MEDICOS" for "MEDICO", "IMPORTADO_EMPRESAS" for any other.
std::string_view origen_por_categoria(std::string_view cat);

class PreviewStore {
public:
    using TextId = std::uint32_t;
    // The empty text; every store has it.
    static constexpr TextId EMPTY_TEXT = 0;

    // The fixed values a reader gives each of its rows.
    enum Profile : std::uint16_t { MEDICO = 0, EMPRESA = 1 };

    // A row's text colour in the preview table: the table's default, the companies' BLUE, the
    // colour of a row the import would leave out, or that of a row whose amount needs a look.
    enum class Tint : std::uint8_t { Default = 0, Blue = 1, LeftOut = 2, Doubtful = 3 };

    PreviewStore();

    std::size_t size() const { return monto_.size(); }
    bool empty() const { return monto_.empty(); }
    void clear();
    void reserve(std::size_t rows);

    // --- Texts.
    // The id of a text, added once: equal texts, equal ids.
    TextId intern(std::string_view s);
    // A text added without looking for an equal one (texts that rarely repeat, such as invoice
    // numbers).
    TextId add_text(std::string_view s);
    std::string_view text(TextId id) const {
        return std::string_view(arena_).substr(offsets_[id], offsets_[id + 1] - offsets_[id]);
    }

    // --- Adding rows. Each row starts ticked.
    // A doctors' row: its invoice and control number are `fac_prefix` followed by `running`.
    void add_medico(TextId fecha, TextId rif, TextId nombre, double monto, double ret,
                    TextId fac_prefix, std::uint32_t running);
    // A companies' row, tinted Blue.
    void add_empresa(TextId fecha, TextId rif, TextId nombre, double monto, double ret, TextId fac,
                     TextId ctrl);
    // A row from a record of any shape: entries missing from it read as null, the profile is its
    // own `cod`, `pct`, `tipo`, `cat` and `origen` (by default the one its category gives), the
    // tick its `_sel` (ticked when absent).
    void add_record(const PreviewRecord& rec, Tint tint = Tint::Default);
    // The profile of rows with these fixed values, added the first time; `origen` is the origin
    // the import stores with their lines.
    std::uint16_t profile_id(std::string_view cod, std::string_view tipo, std::string_view cat,
                             const Value& pct, std::string_view origen);
    // A row of a list read through a column mapping, with a profile from profile_id.
    void add_mapped(TextId fecha, TextId rif, TextId nombre, double monto, double ret, TextId fac,
                    TextId ctrl, std::uint16_t profile);
    static PreviewStore from_records(const std::vector<PreviewRecord>& recs);

    // --- Reading a row.
    std::string_view fecha(std::size_t i) const { return text(fecha_[i]); }
    std::string_view rif(std::size_t i) const { return text(rif_[i]); }
    std::string_view nombre(std::size_t i) const { return text(nombre_[i]); }
    TextId nombre_id(std::size_t i) const { return nombre_[i]; }
    TextId rif_id(std::size_t i) const { return rif_[i]; }
    double monto(std::size_t i) const { return monto_[i]; }
    double ret(std::size_t i) const { return ret_[i]; }
    // The invoice and control numbers, written into `buf`, which the view points into.
    std::string_view fac(std::size_t i, std::string& buf) const;
    std::string_view ctrl(std::size_t i, std::string& buf) const;
    std::string_view cod(std::size_t i) const { return profile(i).cod; }
    std::string_view tipo(std::size_t i) const { return profile(i).tipo; }
    std::string_view cat(std::size_t i) const { return profile(i).cat; }
    std::string_view origen(std::size_t i) const { return profile(i).origen; }
    // The rate as the record carries it (the readers: a whole number).
    const Value& pct(std::size_t i) const { return profile(i).pct; }
    Tint tint(std::size_t i) const { return static_cast<Tint>(flags_[i] & TINT_MASK); }
    void set_tint(std::size_t i, Tint t) {
        flags_[i] = static_cast<std::uint8_t>((flags_[i] & ~TINT_MASK) | static_cast<int>(t));
    }
    bool ticked(std::size_t i) const { return (flags_[i] & TICKED) != 0; }
    void set_ticked(std::size_t i, bool on) {
        flags_[i] = static_cast<std::uint8_t>(on ? flags_[i] | TICKED : flags_[i] & ~TICKED);
    }
    void set_all_ticked(bool on);
    // Positions of the ticked rows, in order: the row ids an import takes.
    std::vector<std::int64_t> ticked_ids() const;

    // The row as the described record: keys fecha, rif, nombre, monto, mfmt, cod, pct, ret, rfmt,
    // fac, ctrl, tipo, cat, _sel in this order, `mfmt` and `rfmt` formatted with fmt, `_sel` 1
    // when ticked, 0 otherwise; then `origen` when the row's origin is not the one its category
    // gives.
    PreviewRecord record(std::size_t i) const;

    // The sum of the withheld amounts, added in row order.
    double total_ret() const;
    // Bytes held by the rows and texts (capacity, not size).
    std::size_t memory_bytes() const;

private:
    struct ProfileData {
        std::string cod, tipo, cat;
        Value pct;
        std::string origen;
    };
    static constexpr std::uint8_t TINT_MASK = 0x03;
    static constexpr std::uint8_t TICKED = 0x04;
    static constexpr std::uint8_t CTRL_IS_FAC = 0x08;  // doctors: the control number is `fac`
    static constexpr std::uint32_t NO_NUMBER = 0xFFFFFFFF;
    static constexpr TextId NO_TEXT = 0xFFFFFFFF;

    const ProfileData& profile(std::size_t i) const { return profiles_[profile_[i]]; }
    std::uint16_t profile_of(const PreviewRecord& rec);
    void add_row(TextId fecha, TextId rif, TextId nombre, double monto, double ret, TextId fac,
                 std::uint32_t number, TextId ctrl, std::uint16_t profile, std::uint8_t flags);
    void grow_index();

    std::string arena_;
    std::vector<std::uint32_t> offsets_;  // text id -> start in arena_; one more for the end
    // Interned texts: an open-addressing table of text ids (NO_TEXT for a free slot), its size a
    // power of two kept at most half full.
    std::vector<TextId> index_;
    std::size_t interned_ = 0;
    std::vector<ProfileData> profiles_;

    // One entry per row.
    std::vector<TextId> fecha_, rif_, nombre_, fac_, ctrl_;
    std::vector<double> monto_, ret_;
    std::vector<std::uint32_t> number_;  // the running number after `fac`; NO_NUMBER for none
    std::vector<std::uint16_t> profile_;
    std::vector<std::uint8_t> flags_;
};

}  // namespace quorvi
