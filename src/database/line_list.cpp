#include "database/line_list.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "database/connection.h"
#include "database/line_list_data.h"
#include "database/row_buffer.h"
#include "database/rows.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"

namespace quorvi {

namespace {

// The columns read, in the order of LineField; the beneficiary's id last, not kept.
constexpr const char* kAll =
    "SELECT id, fecha_operacion, numero_factura, numero_control, codigo_concepto, "
    "monto_operacion, porcentaje_retencion, monto_retenido, sustraendo, origen, seleccionado, "
    "beneficiario_id FROM retenciones WHERE periodo_id = ?";
constexpr const char* kSelected =
    "SELECT id, fecha_operacion, numero_factura, numero_control, codigo_concepto, "
    "monto_operacion, porcentaje_retencion, monto_retenido, sustraendo, origen, seleccionado, "
    "beneficiario_id FROM retenciones WHERE periodo_id = ? AND seleccionado = 1";
constexpr int kStored = kLineListStored;
constexpr int kBeneficiary = 0;
constexpr int value_of(int field) { return field + 1; }

StoredValue stored(const ValueView& v) {
    return StoredValue{static_cast<StoredValue::Kind>(v.tag), v.i, v.d, v.text};
}

}  // namespace

Value StoredValue::value() const { return ValueView{static_cast<Tag>(kind), i, d, text}.value(); }

std::optional<LineField> line_field(std::string_view column) {
    static constexpr std::pair<std::string_view, LineField> names[] = {
        {"id", LineField::Id},
        {"fecha_operacion", LineField::Fecha},
        {"numero_factura", LineField::Factura},
        {"numero_control", LineField::Control},
        {"codigo_concepto", LineField::Codigo},
        {"monto_operacion", LineField::Monto},
        {"porcentaje_retencion", LineField::Porcentaje},
        {"monto_retenido", LineField::Retenido},
        {"sustraendo", LineField::Sustraendo},
        {"origen", LineField::Origen},
        {"seleccionado", LineField::Seleccionado},
        {"rif", LineField::Rif},
        {"nombre", LineField::Nombre},
        {"tipo_persona", LineField::TipoPersona}};
    for (const auto& [name, field] : names)
        if (name == column) return field;
    return std::nullopt;
}

LineList::LineList() : d_(std::make_unique<Data>()) {}
LineList::LineList(std::unique_ptr<Data> d) : d_(std::move(d)) {}
LineList::~LineList() = default;
LineList::LineList(LineList&&) noexcept = default;
LineList& LineList::operator=(LineList&&) noexcept = default;

std::size_t LineList::size() const { return d_->lines.rows(); }

std::int64_t LineList::id(std::size_t line) const { return d_->lines.view(line, value_of(0)).i; }

std::size_t LineList::beneficiary(std::size_t line) const {
    return static_cast<std::size_t>(d_->lines.view(line, kBeneficiary).i);
}

StoredValue LineList::get(std::size_t line, LineField field) const {
    const int f = static_cast<int>(field);
    if (f < kStored) return stored(d_->lines.view(line, value_of(f)));
    return stored(d_->beneficiaries.view(beneficiary(line), f - kStored));
}

bool LineList::ticked(std::size_t line) const { return d_->ticked[line] != 0; }
void LineList::set_ticked(std::size_t line, bool state) { d_->ticked[line] = state ? 1 : 0; }
void LineList::set_all_ticked(bool state) {
    std::fill(d_->ticked.begin(), d_->ticked.end(), state ? 1 : 0);
}

std::optional<std::size_t> LineList::position_of(std::int64_t id) const {
    const auto& by_id = d_->by_id;
    const auto it =
        std::lower_bound(by_id.begin(), by_id.end(), id,
                         [&](std::uint32_t line, std::int64_t v) { return this->id(line) < v; });
    if (it == by_id.end() || this->id(*it) != id) return std::nullopt;
    return *it;
}

std::size_t LineList::memory_bytes() const {
    return d_->lines.bytes() + d_->beneficiaries.bytes() + d_->ticked.capacity() +
           d_->by_id.capacity() * sizeof(std::uint32_t);
}

LineList listar_retenciones_periodo(std::int64_t periodo_id, bool solo_sel) {
    return storage()->listar_retenciones_periodo(periodo_id, solo_sel);
}

LineList SqliteStorage::listar_retenciones_periodo(std::int64_t periodo_id, bool solo_sel) {
    auto d = std::make_unique<LineList::Data>();
    {
        auto db = get_connection();
        RawStatement st(*db, solo_sel ? kSelected : kAll);
        st.bind(1, periodo_id);
        sqlite3_stmt* s = st.get();
        BeneficiaryReader reader(*db, s, kStored);
        while (st.step()) {
            const BeneficiaryReader::Found* b = reader.of_row();
            if (!b) continue;
            if (b->index == d->beneficiaries.rows()) d->beneficiaries.add_row(b->tail, {});
            d->lines.add_row(RowBuffer::encode_int(b->index), d->lines.encode(s, kStored));
        }
    }
    return finish_line_list(std::move(d));
}

LineList finish_line_list(std::unique_ptr<LineList::Data> d) {
    // Lines come in the order of their ids, as the file's period index keeps them and the server's
    // query orders them; then each id's line is known from where the ordering takes it.
    const std::vector<std::uint32_t> order =
        date_then_id_order(d->lines, value_of(static_cast<int>(LineField::Fecha)), value_of(0));
    const std::size_t n = d->lines.rows();
    bool ascending = true;
    for (std::size_t r = 1; r < n && ascending; ++r)
        ascending = d->lines.view(r - 1, value_of(0)).i < d->lines.view(r, value_of(0)).i;
    d->by_id.resize(n);
    if (ascending)
        for (std::size_t r = 0; r < n; ++r) d->by_id[order[r]] = static_cast<std::uint32_t>(r);
    d->lines.reorder(order);
    d->ticked.resize(n);
    for (std::size_t r = 0; r < n; ++r)
        d->ticked[r] = truth(stored(d->lines.view(r, value_of(kStored - 1))).value()) ? 1 : 0;
    LineList out(std::move(d));
    if (!ascending) {
        auto& by_id = out.d_->by_id;
        std::iota(by_id.begin(), by_id.end(), 0U);
        std::sort(by_id.begin(), by_id.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return out.id(a) < out.id(b); });
    }
    return out;
}

}  // namespace quorvi
