#pragma once
// The table of a period's withholding lines, shared by the Withholdings and XML generation pages.

#include <cstddef>
#include <functional>
#include <optional>

#include "database/record.h"
#include "ui/data_table.h"

namespace quorvi {

class Page;

// Empties `t` and adds the period's lines to it, one row per line with the stored id as row id and
// the stored selection flag as its box; lines of code "055" in BLUE. The columns show stored
// fields by name or the display fields seq, mfmt, pfmt, rfmt and sfmt. A line whose code is for
// another person type than its beneficiary's gets the warning as its tooltip; gives how many did.
std::size_t fill_lines(DataTable* t, const std::optional<PeriodRecord>& periodo);

// Stores every tick of the period at once when the user ticks or unticks all of `t` (Ctrl+A,
// Ctrl+Shift+A), through the page's guard. `periodo` is read at that time; `after` runs once the
// ticks are stored.
void store_all_ticks(Page& page, DataTable* t, const std::optional<PeriodRecord>& periodo,
                     std::function<void()> after = {});

}  // namespace quorvi
