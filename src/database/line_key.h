#pragma once
// What makes two withholding lines the same line for an import's check of repeated lines, in
// every storage back end. Internal to the storage layer.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvi {

// A key equal for two lines exactly when they have the same period, beneficiary, invoice number,
// control number, date (texts byte by byte) and amount (the same double).
std::string line_key(std::int64_t periodo, std::int64_t benef, std::string_view fac,
                     std::string_view ctrl, std::string_view fecha, double monto);

}  // namespace quorvi
