#include "import/mapped_values.h"

#include <cstdio>

namespace quorvi {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool iequals_prefix(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_upper(s[i]) != prefix[i]) return false;
    return true;
}

void strip_spaces(std::string_view& s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
}

// Currency names written before or after an amount; longer ones first, so that "BS.S" is not
// taken as "BS." followed by an "S".
constexpr std::string_view CURRENCIES[] = {"BS.S.", "BS.D.", "BS.F.", "BS.S", "BS.D",
                                           "BS.F",  "BSS",   "BSD",   "BSF",  "BS.",
                                           "BS",    "VES",   "VED",   "VEF"};

bool strip_currency(std::string_view& s) {
    for (std::string_view c : CURRENCIES) {
        if (iequals_prefix(s, c)) {
            s.remove_prefix(c.size());
            return true;
        }
        if (s.size() >= c.size() && iequals_prefix(s.substr(s.size() - c.size()), c)) {
            s.remove_suffix(c.size());
            return true;
        }
    }
    return false;
}

// The body of an amount with the grouping spaces made 'g': digits, '.', ',' and 'g' only, or
// empty when another character is found.
std::string canonical_body(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c) || c == '.' || c == ',') {
            out.push_back(c);
        } else if (c == ' ' || c == '\'') {
            out.push_back('g');
        } else if (s.substr(i, 2) == "\xC2\xA0") {  // no-break space
            out.push_back('g');
            ++i;
        } else if (s.substr(i, 3) == "\xE2\x80\xAF") {  // narrow no-break space
            out.push_back('g');
            i += 2;
        } else {
            return {};
        }
    }
    return out;
}

// The value of the body read with `dec` as decimal mark and `grp` (with the spaces) grouping
// thousands: groups of three digits after a first one of one to three that does not start with
// 0, at most one decimal mark, at least one digit after it.
std::optional<double> reading(std::string_view body, char dec, char grp) {
    const std::size_t at = body.find(dec);
    std::string_view whole = body.substr(0, at);
    std::string_view frac;
    if (at != std::string_view::npos) {
        frac = body.substr(at + 1);
        if (frac.empty()) return std::nullopt;
        for (char c : frac)
            if (!is_digit(c)) return std::nullopt;
    }
    std::string digits;
    std::size_t groups = 0, group_len = 0, first_len = 0;
    for (char c : whole) {
        if (is_digit(c)) {
            digits.push_back(c);
            ++group_len;
        } else if (c == grp || c == 'g') {
            if (groups == 0) {
                first_len = group_len;
                if (first_len < 1 || first_len > 3 || whole.front() == '0') return std::nullopt;
            } else if (group_len != 3) {
                return std::nullopt;
            }
            ++groups;
            group_len = 0;
        } else {
            return std::nullopt;  // the other mark, or a second decimal mark
        }
    }
    if (groups > 0 && group_len != 3) return std::nullopt;
    if (digits.empty() && frac.empty()) return std::nullopt;
    if (digits.empty()) digits.push_back('0');
    if (!frac.empty()) digits.append(".").append(frac);
    return leer_monto(digits);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<CivilDate> real_day(int y, int m, int d) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return std::nullopt;
    if (d > DAYS[m - 1] + (m == 2 && leap(y) ? 1 : 0)) return std::nullopt;
    return CivilDate{y, m, d};
}

int number_of(std::string_view digits) {
    int v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

// --- Amounts -------------------------------------------------------------------------------------

AmountReadings leer_importe(std::string_view text, bool percent) {
    const std::string trimmed = trim(text);
    std::string_view s(trimmed);
    int signs = 0;
    bool negative = false, had_percent = false, had_currency = false;
    for (bool changed = true; changed && !s.empty();) {
        changed = false;
        strip_spaces(s);
        if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
            s = s.substr(1, s.size() - 2);
            negative = true;
            ++signs;
            changed = true;
        } else if (s.front() == '-' || s.front() == '+') {
            negative = s.front() == '-';
            s.remove_prefix(1);
            ++signs;
            changed = true;
        } else if (s.size() > 1 && s.back() == '-') {
            s.remove_suffix(1);
            negative = true;
            ++signs;
            changed = true;
        } else if (percent && !had_percent && s.back() == '%') {
            s.remove_suffix(1);
            had_percent = changed = true;
        } else if (!had_currency && strip_currency(s)) {
            had_currency = changed = true;
        }
    }
    AmountReadings r;
    if (signs > 1 || s.empty()) return r;
    const std::string body = canonical_body(s);
    if (body.empty() || !is_digit(body.back())) return r;
    r.comma = reading(body, ',', '.');
    r.point = reading(body, '.', ',');
    if (negative) {
        if (r.comma) *r.comma = -*r.comma;
        if (r.point) *r.point = -*r.point;
    }
    return r;
}

void AmountColumn::add(const AmountReadings& r, std::string_view text) {
    if (r.ambiguous()) {
        if (both_++ == 0) example_ = trim(text);
    } else if (r.comma && !r.point) {
        ++only_comma_;
    } else if (r.point && !r.comma) {
        ++only_point_;
    }
}

DecimalMark AmountColumn::decide() const {
    if (only_comma_ || only_point_)
        return only_point_ > only_comma_ ? DecimalMark::Point : DecimalMark::Comma;
    return both_ ? DecimalMark::Unknown : DecimalMark::Comma;
}

// --- Dates ---------------------------------------------------------------------------------------

DateReadings leer_fecha_texto(std::string_view text) {
    const std::string trimmed = trim(text);
    std::string_view s(trimmed);
    // A time after the date.
    if (const auto cut = s.find_first_of(" T"); cut != std::string_view::npos) {
        if (s.find(':', cut) == std::string_view::npos) return {};
        s = s.substr(0, cut);
    }
    std::string_view parts[3];
    char sep = 0;
    std::size_t n = 0, start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && is_digit(s[i])) continue;
        if (i < s.size()) {
            if (s[i] != '/' && s[i] != '-' && s[i] != '.') return {};
            if (sep && s[i] != sep) return {};
            sep = s[i];
        }
        if (n == 3 || i == start) return {};
        parts[n++] = s.substr(start, i - start);
        start = i + 1;
    }
    if (n != 3) return {};
    DateReadings r;
    const auto len = [&](int k) { return parts[k].size(); };
    if (len(0) == 4 && len(1) <= 2 && len(2) <= 2) {
        r.year_first = real_day(number_of(parts[0]), number_of(parts[1]), number_of(parts[2]));
        return r;
    }
    if (len(0) > 2 || len(1) > 2 || (len(2) != 4 && len(2) != 2)) return r;
    int year = number_of(parts[2]);
    if (len(2) == 2) year += year < 30 ? 2000 : 1900;
    const int a = number_of(parts[0]), b = number_of(parts[1]);
    r.day_first = real_day(year, b, a);
    r.month_first = real_day(year, a, b);
    return r;
}

void DateColumn::add(const DateReadings& r, std::string_view text) {
    if (r.year_first) return;
    if (r.ambiguous()) {
        if (both_++ == 0) example_ = trim(text);
    } else if (r.day_first && !r.month_first) {
        ++only_day_;
    } else if (r.month_first && !r.day_first) {
        ++only_month_;
    }
}

DateOrder DateColumn::decide() const {
    if (only_month_ && !only_day_) return DateOrder::MonthFirst;
    if (!only_day_ && !only_month_ && both_) return DateOrder::Unknown;
    return DateOrder::DayFirst;
}

std::optional<CivilDate> fecha_en_columna(const DateReadings& r, DateOrder order, bool settled) {
    if (r.year_first) return r.year_first;
    if (!settled) {
        if (r.ambiguous()) return std::nullopt;
        return r.day_first ? r.day_first : r.month_first;
    }
    return order == DateOrder::MonthFirst ? r.month_first : r.day_first;
}

std::string texto_fecha(const CivilDate& d) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
    return buf;
}

// --- RIFs and codes ------------------------------------------------------------------------------

std::string rif_de_lista(std::string_view text) {
    std::string rif = normalizar_rif(text, true);
    std::size_t at = 0;
    char letter = 0;
    if (!rif.empty() && std::string_view("VEJPG").find(rif[0]) != std::string_view::npos) {
        letter = rif[0];
        at = 1;
    }
    const std::size_t digits = rif.size() - at;
    if (digits < 1 || digits > 8) return rif;
    for (std::size_t i = at; i < rif.size(); ++i)
        if (!is_digit(rif[i])) return rif;
    std::string number = std::string(8 - digits, '0') + rif.substr(at);
    if (!letter) letter = number_of(number) < 80000000 ? 'V' : 'E';
    // The check digit: the letter's value and the eight digits weighted 4 3 2 7 6 5 4 3 2;
    // 11 less the sum modulo 11, with 10 and 11 giving 0.
    static constexpr int WEIGHTS[] = {3, 2, 7, 6, 5, 4, 3, 2};
    const int letter_value = static_cast<int>(std::string_view("VEJPG").find(letter)) + 1;
    int sum = letter_value * 4;
    for (int i = 0; i < 8; ++i) sum += (number[static_cast<std::size_t>(i)] - '0') * WEIGHTS[i];
    int check = 11 - sum % 11;
    if (check >= 10) check = 0;
    return std::string(1, letter) + number + static_cast<char>('0' + check);
}

std::optional<std::string> codigo_de_texto(std::string_view text) {
    const std::string t = trim(text);
    std::size_t n = 0;
    while (n < t.size() && is_digit(t[n])) ++n;
    if (n == 0 || n > 3) return std::nullopt;
    return std::string(3 - n, '0') + t.substr(0, n);
}

}  // namespace quorvi
