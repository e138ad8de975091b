#pragma once
// Summary rows of the Reports and History tables.

#include <functional>
#include <vector>

#include "database/record.h"
#include "ui/data_table.h"

namespace quorvi {

// Adds summary records to a table: the stored entries named by the table's columns, with tmfmt and
// trfmt formatted from the two amount entries given. `fix` may adjust the display record.
void add_summaries(DataTable* t, const std::vector<Record>& records, const char* monto,
                   const char* ret, const std::function<void(const Record&, Record&)>& fix = {});

}  // namespace quorvi
