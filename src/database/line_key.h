#pragma once
// What makes two withholding lines the same line for an import's check of repeated lines, in
// every storage back end. Internal to the storage layer.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "database/operations.h"

namespace quorvi {

// A key equal for two lines exactly when they have the same period, beneficiary, invoice number,
// control number, date (texts byte by byte) and amount (the same double).
std::string line_key(std::int64_t periodo, std::int64_t benef, std::string_view fac,
                     std::string_view ctrl, std::string_view fecha, double monto);

// Positions of the lines whose keys are held, given each line's beneficiary id (0: a new
// beneficiary not stored yet, whose lines nothing holds).
std::vector<std::size_t> held_lines(const std::vector<ImportLine>& lineas,
                                    const std::vector<std::int64_t>& benef,
                                    const std::unordered_set<std::string>& held);

}  // namespace quorvi
