#include "xlsx/cell_values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "rules/utf8.h"

namespace quorvi::xlsx::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, DateTime& out) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    out.year = static_cast<int>(y + (m <= 2));
    out.month = static_cast<int>(m);
    out.day = static_cast<int>(d);
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at pos.
bool take_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_digit(s[pos + i])) return false;
        v = v * 10 + (s[pos + i] - '0');
    }
    pos += n;
    out = v;
    return true;
}

// HH:MM[:SS[.fff]] at pos; fractions of a second are dropped.
bool take_time(std::string_view s, std::size_t& pos, DateTime& out) {
    if (!take_digits(s, pos, 2, out.hour) || pos >= s.size() || s[pos] != ':') return false;
    ++pos;
    if (!take_digits(s, pos, 2, out.minute)) return false;
    out.second = 0;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!take_digits(s, pos, 2, out.second)) return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            const std::size_t start = pos;
            while (pos < s.size() && is_digit(s[pos])) ++pos;
            if (pos == start) return false;
        }
    }
    return out.hour <= 23 && out.minute <= 59 && out.second <= 59;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an escape _xHHHH_ at pos, or -1.
long escape_at(const std::string& s, std::size_t pos) {
    if (pos + 7 > s.size() || s[pos] != '_' || (s[pos + 1] != 'x' && s[pos + 1] != 'X') ||
        s[pos + 6] != '_')
        return -1;
    long v = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        const int h = hex_value(s[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

RefParse parse_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
    std::size_t i = 0;
    std::uint64_t c = 0;
    while (i < ref.size()) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        if (c <= kMaxCols) c = c * 26 + static_cast<unsigned>(ch - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == ref.size()) return RefParse::Malformed;
    std::uint64_t r = 0;
    const std::size_t digits_start = i;
    for (; i < ref.size(); ++i) {
        if (!is_digit(ref[i])) return RefParse::Malformed;
        if (r <= kMaxRows) r = r * 10 + static_cast<unsigned>(ref[i] - '0');
    }
    if (i == digits_start) return RefParse::Malformed;
    if (c > kMaxCols || r < 1 || r > kMaxRows) return RefParse::OutOfRange;
    row = static_cast<std::uint32_t>(r);
    col = static_cast<std::uint32_t>(c);
    return RefParse::Ok;
}

bool parse_uint(std::string_view text, std::uint64_t& out) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (!is_digit(ch)) return false;
        const auto d = static_cast<unsigned>(ch - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

std::string column_name(std::uint32_t col) {
    std::string s;
    while (col > 0) {
        const unsigned rem = (col - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + rem));
        col = (col - 1) / 26;
    }
    return s;
}

NumberKind parse_number(std::string_view text, std::int64_t& integer, double& number) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty()) return NumberKind::Invalid;
    if (text.find_first_of(".eE") == std::string_view::npos) {
        std::size_t i = 0;
        const bool negative = text[0] == '-';
        if (text[0] == '-' || text[0] == '+') i = 1;
        if (i < text.size()) {
            std::uint64_t magnitude = 0;
            bool digits_only = true, overflow = false;
            for (std::size_t k = i; k < text.size(); ++k) {
                if (!is_digit(text[k])) {
                    digits_only = false;
                    break;
                }
                const auto d = static_cast<unsigned>(text[k] - '0');
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                    overflow = true;
                    break;
                }
                magnitude = magnitude * 10 + d;
            }
            constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
            if (digits_only && !overflow && magnitude <= kMaxPositive + (negative ? 1 : 0)) {
                integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                                   : static_cast<std::int64_t>(magnitude);
                return NumberKind::Integer;
            }
            // Still whole, only too long for 64 bits: its digits are its value.
            const std::string_view body = text.substr(i);
            if (body.find_first_not_of("0123456789") == std::string_view::npos) {
                double v = 0;
                const auto res = std::from_chars(body.data(), body.data() + body.size(), v);
                if (res.ec == std::errc::result_out_of_range)
                    v = std::numeric_limits<double>::infinity();
                number = negative ? -v : v;
                return NumberKind::BigInteger;
            }
        }
    }
    // from_chars does not accept a leading '+'.
    if (text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty() || text[0] == '-' || text[0] == '+') return NumberKind::Invalid;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return NumberKind::Invalid;
    number = v;
    return NumberKind::Float;
}

std::string whole_number_text(std::string_view text) {
    const bool negative = text.find('-') != std::string_view::npos;
    const std::size_t first = text.find_first_of("123456789");
    if (first == std::string_view::npos) return "0";
    std::string out(negative ? 1 : 0, '-');
    for (char ch : text.substr(first))
        if (is_digit(ch)) out += ch;
    return out;
}

bool is_builtin_date_format(long id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        switch (ch) {
            case '"': {  // quoted literal text
                const std::size_t close = code.find('"', i + 1);
                if (close == std::string_view::npos) return false;
                i = close;
                break;
            }
            case '[': {  // colour, condition, locale or elapsed-time bracket
                const std::size_t close = code.find(']', i + 1);
                if (close == std::string_view::npos) return false;
                i = close;
                break;
            }
            case '\\':  // escaped literal character
            case '_':   // space as wide as the next character
            case '*':   // fill with the next character
                ++i;
                break;
            default:
                switch (ch | 0x20) {
                    case 'd':
                    case 'm':
                    case 'y':
                    case 'h':
                    case 's':
                        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return true;
                        break;
                    default:
                        break;
                }
        }
    }
    return false;
}

bool serial_to_datetime(double serial, bool date1904, DateTime& out) {
    // 10000-01-01 in each system: no later serial is a date.
    const double limit = date1904 ? 2957004.0 : 2958466.0;
    if (!std::isfinite(serial) || serial < 0 || serial >= limit) return false;
    out = DateTime{};
    if (serial < 1) {
        auto secs = static_cast<std::int64_t>(std::llround(serial * 86400.0));
        if (secs > 86399) secs = 86399;
        out.has_date = false;
        out.hour = static_cast<int>(secs / 3600);
        out.minute = static_cast<int>(secs / 60 % 60);
        out.second = static_cast<int>(secs % 60);
        return true;
    }
    const double whole = std::floor(serial);
    auto days = static_cast<std::int64_t>(whole);
    auto secs = static_cast<std::int64_t>(std::llround((serial - whole) * 86400.0));
    if (secs >= 86400) {
        ++days;
        secs -= 86400;
    }
    out.hour = static_cast<int>(secs / 3600);
    out.minute = static_cast<int>(secs / 60 % 60);
    out.second = static_cast<int>(secs % 60);
    if (date1904) {
        civil_from_days(days_from_civil(1904, 1, 1) + days, out);
    } else if (days == 60) {
        // The 29 February 1900 that Excel counts as if 1900 were a leap year.
        out.year = 1900;
        out.month = 2;
        out.day = 29;
    } else {
        // Serials before the phantom day are one day later than their offset from 1899-12-30.
        civil_from_days(days_from_civil(1899, 12, days < 60 ? 31 : 30) + days, out);
    }
    return true;
}

double datetime_to_serial(const DateTime& dt, bool date1904) {
    const double time = (dt.hour * 3600.0 + dt.minute * 60.0 + dt.second) / 86400.0;
    if (!dt.has_date) return time;
    std::int64_t days;
    if (date1904) {
        days = days_from_civil(dt.year, static_cast<unsigned>(dt.month),
                               static_cast<unsigned>(dt.day)) -
               days_from_civil(1904, 1, 1);
    } else if (dt.year == 1900 && dt.month == 2 && dt.day == 29) {
        days = 60;
    } else {
        days = days_from_civil(dt.year, static_cast<unsigned>(dt.month),
                               static_cast<unsigned>(dt.day)) -
               days_from_civil(1899, 12, 30);
        if (days < 61) --days;
    }
    return static_cast<double>(days) + time;
}

bool parse_iso_datetime(std::string_view s, DateTime& out) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    DateTime dt;
    std::size_t pos = 0;
    if (s.size() >= 3 && s[2] == ':') {
        dt.has_date = false;
        if (!take_time(s, pos, dt)) return false;
    } else {
        if (!take_digits(s, pos, 4, dt.year) || pos >= s.size() || s[pos] != '-') return false;
        ++pos;
        if (!take_digits(s, pos, 2, dt.month) || pos >= s.size() || s[pos] != '-') return false;
        ++pos;
        if (!take_digits(s, pos, 2, dt.day)) return false;
        if (dt.month < 1 || dt.month > 12 || dt.day < 1 ||
            dt.day > days_in_month(dt.year, dt.month))
            return false;
        if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
            ++pos;
            if (!take_time(s, pos, dt)) return false;
        }
    }
    // A time zone designator is accepted and dropped: the sheet shows local civil time.
    if (pos < s.size()) {
        if (s[pos] == 'Z' && pos + 1 == s.size()) {
            pos = s.size();
        } else if ((s[pos] == '+' || s[pos] == '-') && s.size() - pos == 6 && s[pos + 3] == ':') {
            int hh = 0, mm = 0;
            std::size_t p = pos + 1;
            if (!take_digits(s, p, 2, hh)) return false;
            ++p;
            if (!take_digits(s, p, 2, mm)) return false;
            pos = s.size();
        }
    }
    if (pos != s.size()) return false;
    out = dt;
    return true;
}

void unescape_ooxml(std::string& text) {
    std::size_t pos = text.find('_');
    while (pos != std::string::npos && escape_at(text, pos) < 0) pos = text.find('_', pos + 1);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    out.append(text, 0, pos);
    while (pos < text.size()) {
        const long unit = text[pos] == '_' ? escape_at(text, pos) : -1;
        if (unit < 0) {
            out += text[pos++];
            continue;
        }
        pos += 7;
        std::uint32_t cp = static_cast<std::uint32_t>(unit);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const long low = escape_at(text, pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                pos += 7;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp != 0) utf8::append(out, cp);
    }
    text = std::move(out);
}

}  // namespace quorvi::xlsx::detail
