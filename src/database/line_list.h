#pragma once
// A period's withholding lines as the pages list them, kept compactly: a page of 100,000 lines
// holds them without a record per line, and reads each value in place when it shows it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "database/record.h"

namespace quorvi {

// A stored value read in place: its text stays valid while the list does.
struct StoredValue {
    enum Kind : std::uint8_t { Null, Int, Real, Text };
    Kind kind = Null;
    std::int64_t i = 0;
    double d = 0;
    std::string_view text;

    // The value as a record holds it.
    Value value() const;
};

// The fields of a listed line: the stored columns of the same names, and its beneficiary's rif,
// nombre and tipo_persona.
enum class LineField : std::uint8_t {
    Id,
    Fecha,         // fecha_operacion
    Factura,       // numero_factura
    Control,       // numero_control
    Codigo,        // codigo_concepto
    Monto,         // monto_operacion
    Porcentaje,    // porcentaje_retencion
    Retenido,      // monto_retenido
    Sustraendo,    // sustraendo
    Origen,        // origen
    Seleccionado,  // seleccionado, as stored
    Rif,
    Nombre,
    TipoPersona,
};

// The field a stored column or beneficiary column is read as; none for any other name.
std::optional<LineField> line_field(std::string_view column);

class LineList {
public:
    LineList();
    ~LineList();
    LineList(LineList&&) noexcept;
    LineList& operator=(LineList&&) noexcept;

    // Lines are numbered from 0 in list order: by date text, then id.
    std::size_t size() const;
    std::int64_t id(std::size_t line) const;
    StoredValue get(std::size_t line, LineField field) const;
    // Lines of one beneficiary share a number, counted from 0.
    std::size_t beneficiary(std::size_t line) const;

    // The box of a line: its stored selection flag until set here (this changes nothing stored).
    bool ticked(std::size_t line) const;
    void set_ticked(std::size_t line, bool state);
    void set_all_ticked(bool state);

    // The place of the line with this id.
    std::optional<std::size_t> position_of(std::int64_t id) const;
    // The memory the list takes.
    std::size_t memory_bytes() const;

    struct Data;

private:
    explicit LineList(std::unique_ptr<Data> d);
    friend LineList finish_line_list(std::unique_ptr<Data> d);
    std::unique_ptr<Data> d_;
};

// The lines of a period (only those selected with solo_sel) as get_retenciones_periodo gives them:
// the same lines in the same order, with the same values.
LineList listar_retenciones_periodo(std::int64_t periodo_id, bool solo_sel = false);

}  // namespace quorvi
