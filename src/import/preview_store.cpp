#include "import/preview_store.h"

#include <charconv>
#include <memory>
#include <stdexcept>

#include "rules/rules.h"

namespace quorvi {

namespace {

// Record columns, in the order every preview record carries them.
enum Col : std::size_t {
    FECHA,
    RIF,
    NOMBRE,
    MONTO,
    MFMT,
    COD,
    PCT,
    RET,
    RFMT,
    FAC,
    CTRL,
    TIPO,
    CAT,
    SEL
};

const std::shared_ptr<const Record::Keys>& preview_keys(bool with_origin) {
    static const auto keys = std::make_shared<const Record::Keys>(
        Record::Keys{"fecha", "rif", "nombre", "monto", "mfmt", "cod", "pct", "ret", "rfmt", "fac",
                     "ctrl", "tipo", "cat", "_sel"});
    static const auto keys_origin = [] {
        Record::Keys k = *keys;
        k.push_back("origen");
        return std::make_shared<const Record::Keys>(std::move(k));
    }();
    return with_origin ? keys_origin : keys;
}

// FNV-1a: texts here are short (names, RIFs, dates).
std::size_t hash_text(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

constexpr std::size_t FIRST_INDEX = 64;

}  // namespace

std::string_view origen_por_categoria(std::string_view cat) {
    return cat == "MEDICO" ? "IMPORTADO_MEDICOS" : "IMPORTADO_EMPRESAS";
}

PreviewStore::PreviewStore() {
    offsets_ = {0, 0};  // the empty text, id 0
    profiles_.push_back({"002", "PNR", "MEDICO", Value(std::int64_t{3}), "IMPORTADO_MEDICOS"});
    profiles_.push_back({"055", "PJD", "EMPRESA", Value(std::int64_t{2}), "IMPORTADO_EMPRESAS"});
}

void PreviewStore::clear() { *this = PreviewStore(); }

void PreviewStore::reserve(std::size_t rows) {
    for (auto* v : {&fecha_, &rif_, &nombre_, &fac_, &ctrl_, &number_}) v->reserve(rows);
    monto_.reserve(rows);
    ret_.reserve(rows);
    profile_.reserve(rows);
    flags_.reserve(rows);
}

// --- Texts ---------------------------------------------------------------------------------------

PreviewStore::TextId PreviewStore::add_text(std::string_view s) {
    if (s.empty()) return EMPTY_TEXT;
    if (arena_.size() + s.size() > 0xFFFFFFF0u || offsets_.size() >= NO_TEXT)
        throw std::length_error("Vista previa demasiado grande");
    arena_.append(s);
    offsets_.push_back(static_cast<std::uint32_t>(arena_.size()));
    return static_cast<TextId>(offsets_.size() - 2);
}

void PreviewStore::grow_index() {
    std::vector<TextId> bigger(index_.empty() ? FIRST_INDEX : index_.size() * 2, NO_TEXT);
    const std::size_t mask = bigger.size() - 1;
    for (TextId id : index_) {
        if (id == NO_TEXT) continue;
        std::size_t slot = hash_text(text(id)) & mask;
        while (bigger[slot] != NO_TEXT) slot = (slot + 1) & mask;
        bigger[slot] = id;
    }
    index_ = std::move(bigger);
}

PreviewStore::TextId PreviewStore::intern(std::string_view s) {
    if (s.empty()) return EMPTY_TEXT;
    if ((interned_ + 1) * 2 > index_.size()) grow_index();
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = hash_text(s) & mask;
    for (; index_[slot] != NO_TEXT; slot = (slot + 1) & mask)
        if (text(index_[slot]) == s) return index_[slot];
    const TextId id = add_text(s);
    index_[slot] = id;
    ++interned_;
    return id;
}

// --- Rows ----------------------------------------------------------------------------------------

void PreviewStore::add_row(TextId fecha, TextId rif, TextId nombre, double monto, double ret,
                           TextId fac, std::uint32_t number, TextId ctrl, std::uint16_t profile,
                           std::uint8_t flags) {
    fecha_.push_back(fecha);
    rif_.push_back(rif);
    nombre_.push_back(nombre);
    monto_.push_back(monto);
    ret_.push_back(ret);
    fac_.push_back(fac);
    number_.push_back(number);
    ctrl_.push_back(ctrl);
    profile_.push_back(profile);
    flags_.push_back(flags);
}

void PreviewStore::add_medico(TextId fecha, TextId rif, TextId nombre, double monto, double ret,
                              TextId fac_prefix, std::uint32_t running) {
    if (running == NO_NUMBER) throw std::length_error("Vista previa demasiado grande");
    add_row(fecha, rif, nombre, monto, ret, fac_prefix, running, fac_prefix, MEDICO,
            TICKED | CTRL_IS_FAC);
}

void PreviewStore::add_empresa(TextId fecha, TextId rif, TextId nombre, double monto, double ret,
                               TextId fac, TextId ctrl) {
    add_row(fecha, rif, nombre, monto, ret, fac, NO_NUMBER, ctrl, EMPRESA,
            TICKED | static_cast<std::uint8_t>(Tint::Blue));
}

std::uint16_t PreviewStore::profile_id(std::string_view cod, std::string_view tipo,
                                       std::string_view cat, const Value& pct,
                                       std::string_view origen) {
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        const ProfileData& q = profiles_[i];
        if (q.cod == cod && q.tipo == tipo && q.cat == cat && q.pct == pct && q.origen == origen)
            return static_cast<std::uint16_t>(i);
    }
    if (profiles_.size() > 0xFFFF) throw std::length_error("Demasiados tipos de fila");
    profiles_.push_back(
        {std::string(cod), std::string(tipo), std::string(cat), pct, std::string(origen)});
    return static_cast<std::uint16_t>(profiles_.size() - 1);
}

std::uint16_t PreviewStore::profile_of(const PreviewRecord& rec) {
    const Value* pct = rec.find("pct");
    const std::string cat = rec.get_text("cat");
    const Value* origen = rec.find("origen");
    return profile_id(rec.get_text("cod"), rec.get_text("tipo"), cat, pct ? *pct : Value(),
                      origen ? rec.get_text("origen") : std::string(origen_por_categoria(cat)));
}

void PreviewStore::add_mapped(TextId fecha, TextId rif, TextId nombre, double monto, double ret,
                              TextId fac, TextId ctrl, std::uint16_t profile) {
    add_row(fecha, rif, nombre, monto, ret, fac, NO_NUMBER, ctrl, profile, TICKED);
}

void PreviewStore::add_record(const PreviewRecord& rec, Tint tint) {
    const Value* sel = rec.find("_sel");
    const bool on = !sel || truth(*sel);
    const TextId fac = add_text(rec.get_text("fac"));
    const TextId ctrl = add_text(rec.get_text("ctrl"));
    add_row(intern(rec.get_text("fecha")), intern(rec.get_text("rif")),
            intern(rec.get_text("nombre")), rec.get_double("monto"), rec.get_double("ret"), fac,
            NO_NUMBER, ctrl, profile_of(rec),
            static_cast<std::uint8_t>((on ? TICKED : 0) | static_cast<std::uint8_t>(tint)));
}

PreviewStore PreviewStore::from_records(const std::vector<PreviewRecord>& recs) {
    PreviewStore s;
    s.reserve(recs.size());
    for (const PreviewRecord& r : recs) s.add_record(r);
    return s;
}

// --- Reading -------------------------------------------------------------------------------------

std::string_view PreviewStore::fac(std::size_t i, std::string& buf) const {
    const std::string_view base = text(fac_[i]);
    if (number_[i] == NO_NUMBER) return base;
    buf.assign(base);
    char digits[16];
    const auto res = std::to_chars(digits, digits + sizeof digits, number_[i]);
    buf.append(digits, res.ptr);
    return buf;
}

std::string_view PreviewStore::ctrl(std::size_t i, std::string& buf) const {
    if (flags_[i] & CTRL_IS_FAC) return fac(i, buf);
    return text(ctrl_[i]);
}

void PreviewStore::set_all_ticked(bool on) {
    for (auto& f : flags_) f = static_cast<std::uint8_t>(on ? f | TICKED : f & ~TICKED);
}

std::vector<std::int64_t> PreviewStore::ticked_ids() const {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < flags_.size(); ++i)
        if (flags_[i] & TICKED) out.push_back(static_cast<std::int64_t>(i));
    return out;
}

PreviewRecord PreviewStore::record(std::size_t i) const {
    const bool own_origin = origen(i) != origen_por_categoria(cat(i));
    PreviewRecord rec(preview_keys(own_origin));
    std::string buf;
    rec.set_at(FECHA, std::string(fecha(i)));
    rec.set_at(RIF, std::string(rif(i)));
    rec.set_at(NOMBRE, std::string(nombre(i)));
    rec.set_at(MONTO, monto_[i]);
    rec.set_at(MFMT, fmt(monto_[i]));
    rec.set_at(COD, std::string(cod(i)));
    rec.set_at(PCT, pct(i));
    rec.set_at(RET, ret_[i]);
    rec.set_at(RFMT, fmt(ret_[i]));
    rec.set_at(FAC, std::string(fac(i, buf)));
    rec.set_at(CTRL, std::string(ctrl(i, buf)));
    rec.set_at(TIPO, std::string(tipo(i)));
    rec.set_at(CAT, std::string(cat(i)));
    rec.set_at(SEL, std::int64_t{ticked(i) ? 1 : 0});
    if (own_origin) rec.set_at(SEL + 1, std::string(origen(i)));
    return rec;
}

double PreviewStore::total_ret() const {
    SumaCentimos total;
    for (double r : ret_) total.add(r);
    return total.total();
}

std::size_t PreviewStore::memory_bytes() const {
    std::size_t n = arena_.capacity() + offsets_.capacity() * sizeof(std::uint32_t) +
                    index_.capacity() * sizeof(TextId);
    for (const auto* v : {&fecha_, &rif_, &nombre_, &fac_, &ctrl_, &number_})
        n += v->capacity() * sizeof(std::uint32_t);
    n += (monto_.capacity() + ret_.capacity()) * sizeof(double);
    n += profile_.capacity() * sizeof(std::uint16_t) + flags_.capacity();
    return n;
}

}  // namespace quorvi
