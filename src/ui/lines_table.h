#pragma once
// The table of a period's withholding lines, shared by the Withholdings and XML generation pages.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "database/line_list.h"
#include "database/record.h"
#include "ui/data_table.h"

namespace quorvi {

class Page;

// Shows the period's lines in `t` (none without a period), one row per line with the stored id as
// row id and the stored selection flag as its box; lines of code "055" in BLUE. The columns show
// stored fields by name or the display fields seq, mfmt, pfmt, rfmt and sfmt (see LineRows). A
// line whose code is for another person type than its beneficiary's gets the warning as its
// tooltip; gives how many did. `also`, when given, sees the lines before the table takes them.
std::size_t fill_lines(DataTable* t, const std::optional<PeriodRecord>& periodo,
                       const std::function<void(const LineList&)>& also = {});

// Stores the tick of one line; a failure says that the box goes back to its state before.
void store_tick(std::int64_t rid, bool state);

// Stores the ticks at once when the user ticks or unticks all of `t` (Ctrl+A, Ctrl+Shift+A),
// through the page's guard: every line of the period, or with a filter on the lines shown only.
// When that fails every box goes back to its state before.
// `periodo` is read at that time; `after` runs once the ticks are stored.
void store_all_ticks(Page& page, DataTable* t, const std::optional<PeriodRecord>& periodo,
                     std::function<void()> after = {});
// Stores `state` as the flag of the lines `t` shows: every line of period `pid` when nothing is
// filtered out.
void store_ticks_shown(DataTable* t, std::int64_t pid, bool state);

}  // namespace quorvi
