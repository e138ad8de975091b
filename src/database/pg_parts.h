#pragma once
// Pieces the server's storage files share. Internal to the storage layer.

#include <cstdint>
#include <optional>
#include <vector>

#include "database/pg_connection.h"

namespace quorvi {

// The configuration's tax unit, VALOR_UT_POR_DEFECTO when it has none, read on the connection.
double pg_valor_ut(PgConnection& c);
// A logical value as the file stores it: 1 or 0.
inline std::int64_t pg_flag(bool v) { return v ? 1 : 0; }
// The ids as one parameter, for "= ANY($n::bigint[])".
PgParam pg_id_array(const std::vector<std::int64_t>& ids);
// acumulado_tarifa2 read on the connection (of a running transaction).
double pg_acumulado_tarifa2(PgConnection& c, std::int64_t beneficiario_id, std::int64_t periodo_id,
                            std::optional<std::int64_t> antes_de_linea);

}  // namespace quorvi
