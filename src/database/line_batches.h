#pragma once
// Withholding lines handled as a batch the user chose in the window: deleted so that the delete
// can be undone (the rows handed back whole, ids included, and put back as they were), and ticked
// or unticked for the declaration. Each operation is one transaction.

#include <cstdint>
#include <vector>

#include "database/record.h"

namespace quorvi {

// Deletes the lines of the given ids and gives them as stored (every column of retenciones, id
// included), by id; ids of no line are passed over.
std::vector<WithholdingRecord> quitar_retenciones(const std::vector<std::int64_t>& ids);
// Deletes every line of a period and gives them as stored, by id.
std::vector<WithholdingRecord> quitar_retenciones_periodo(std::int64_t pid);
// Puts lines given by quitar_retenciones back with their ids and values. All or none: a line whose
// id is taken again, or whose period or beneficiary no longer exists, fails the whole batch with a
// std::runtime_error in Spanish, and nothing is written. Gives how many were put back.
std::size_t reponer_retenciones(const std::vector<WithholdingRecord>& rows);
// Stores the selection flag of the lines of the given ids.
void seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val);

}  // namespace quorvi
