#pragma once
// The database's tables, indexes and seed.

#include "database/record.h"

namespace quorvi {

// The agent of the seed configuration row: an example, not a real withholding agent.
inline constexpr const char* SEED_RIF_AGENTE = "J000000000";
inline constexpr const char* SEED_NOMBRE_AGENTE = "FUNDACION ZARVELIA";

// Creates whatever of the schema is missing, seeds the configuration row when the table is empty
// and the concept catalogue's missing codes. Changes nothing else on a complete file. Then removes
// what a backup cut short left in the folder.
void init_db();

// Whether the configuration still names the seed's example agent (its RIF or its name).
bool config_de_ejemplo(const ConfigRecord& config);

}  // namespace quorvi
