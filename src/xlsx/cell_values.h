#pragma once
// Pure helpers of the workbook reader: cell references, number texts, date serials, number-format
// codes and the OOXML escapes of control characters. None of them throws or allocates much.

#include <cstdint>
#include <string>
#include <string_view>

#include "xlsx/xlsx.h"

namespace quorvi::xlsx::detail {

// The text without the XML white space around it.
inline std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Excel's grid: 1,048,576 rows by 16,384 columns (A..XFD).
inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxCols = 16384;

enum class RefParse { Ok, Malformed, OutOfRange };

// Parses a cell reference such as "B12" (letters, then a row number) into 1-based row and column.
RefParse parse_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col);

// Parses an unsigned decimal that fits in 64 bits (digits only, at least one).
bool parse_uint(std::string_view text, std::uint64_t& out);

// The text of a column number: 1 -> A, 28 -> AB.
std::string column_name(std::uint32_t col);

enum class NumberKind { Integer, BigInteger, Float, Invalid };

// A cell's stored number text: whole when it has no ".", "e" or "E" (Integer when it fits in 64
// bits; BigInteger, with `number` its nearest double, when it does not), floating otherwise.
// Locale-independent.
NumberKind parse_number(std::string_view text, std::int64_t& integer, double& number);

// The digits of a whole number's stored text, as its value: white space, a "+" and leading zeros
// dropped, a "-" kept ("+0012" gives "12").
std::string whole_number_text(std::string_view text);

// Whether a number format id or a format code denotes a date or a time.
bool is_builtin_date_format(long id);
bool is_date_format_code(std::string_view code);

// A date serial as a civil date and time, in the 1900 system (with Excel's phantom 29 February
// 1900, serial 60) or the 1904 system. Serials in [0, 1) are a time of day without a date. Returns
// false for serials that are not a representable date (negative, beyond 9999, not finite).
bool serial_to_datetime(double serial, bool date1904, DateTime& out);
double datetime_to_serial(const DateTime& dt, bool date1904);

// An ISO 8601 date and/or time as stored in t="d" cells: 2025-03-15, 2025-03-15T10:20:30(.5)(Z),
// 10:20:30. Returns false for anything else.
bool parse_iso_datetime(std::string_view text, DateTime& out);

// Replaces the escapes _xHHHH_ that the format uses for characters XML cannot hold.
void unescape_ooxml(std::string& text);

}  // namespace quorvi::xlsx::detail
