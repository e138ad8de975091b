#pragma once
// A LineList as records, to compare with the records of get_retenciones_periodo.

#include <cstdint>
#include <string>
#include <vector>

#include "database/line_list.h"
#include "database/record.h"

namespace quorvi::testing {

// The columns of a listed line, in the order of LineField.
inline const std::vector<std::string> kLineColumns = {"id",
                                                      "fecha_operacion",
                                                      "numero_factura",
                                                      "numero_control",
                                                      "codigo_concepto",
                                                      "monto_operacion",
                                                      "porcentaje_retencion",
                                                      "monto_retenido",
                                                      "sustraendo",
                                                      "origen",
                                                      "seleccionado",
                                                      "rif",
                                                      "nombre",
                                                      "tipo_persona"};

// Every field of every listed line as a record of the line's columns, then its tick ("ticked")
// and its beneficiary's number ("beneficiary").
inline std::vector<Record> listed(const LineList& list) {
    std::vector<Record> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Record r;
        for (const std::string& n : kLineColumns) r.set(n, list.get(i, *line_field(n)).value());
        r.set("ticked", std::int64_t{list.ticked(i)});
        r.set("beneficiary", static_cast<std::int64_t>(list.beneficiary(i)));
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace quorvi::testing
