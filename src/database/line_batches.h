#pragma once
// Withholding lines handled as a batch the user chose in the window. Each operation is one
// transaction.

#include <cstdint>
#include <vector>

#include "database/record.h"

namespace quorvi {

// Stores the selection flag of the lines of the given ids.
void seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val);

}  // namespace quorvi
