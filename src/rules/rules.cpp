#include "rules/rules.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "rules/utf8.h"

// Number texts go through <charconv> rather than printf/strtod: both of those follow LC_NUMERIC,
// which the desktop toolkit sets from the user's environment (a comma as decimal point in es_VE).

namespace quorvi {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Two-decimal text of the exact binary value, ties to even ("0.125" -> "0.12").
std::string two_decimals(double v) {
    // A finite double has at most 309 integral digits.
    std::array<char, 400> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 2);
    return std::string(buf.data(), res.ptr);
}

double read_double(std::string_view s) {
    double out = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out;
}

// The shortest round-trip digits of a finite double, without trailing zeros, and the decimal
// exponent of the first one: 1234.5 gives "12345" and 3.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exp10 = 0;
};

ShortestDigits shortest_digits(double x) {
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<size_t>(res.ptr - buf.data()));

    ShortestDigits out;
    if (!sci.empty() && sci.front() == '-') {
        out.negative = true;
        sci.remove_prefix(1);
    }
    const size_t epos = sci.find('e');
    for (char c : sci.substr(0, epos)) {
        if (c != '.') out.digits.push_back(c);
    }
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    std::string_view e = sci.substr(epos + 1);
    if (!e.empty() && e.front() == '+') e.remove_prefix(1);
    std::from_chars(e.data(), e.data() + e.size(), out.exp10);
    return out;
}

// Whether an unsigned decimal text that matched the amount grammar and is not zero denotes a value
// below 1: its first non-zero digit stands after the point, counting the exponent. A value out of
// a double's range is then one too small for it, never too large.
bool below_one(std::string_view num) {
    const size_t epos = num.find_first_of("eE");
    const std::string_view mantissa = num.substr(0, epos);
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return true;
    // Decimal place of the first non-zero digit: 0 for units, -1 for tenths.
    std::int64_t place = first < point ? static_cast<std::int64_t>(point - first - 1)
                                       : -static_cast<std::int64_t>(first - point);
    if (epos != std::string_view::npos) {
        std::string_view e = num.substr(epos + 1);
        const bool negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
        // Saturates: a value this far out is beyond a double's range either way.
        std::int64_t exp = 0;
        for (char c : e) exp = std::min<std::int64_t>(exp * 10 + (c - '0'), 1'000'000'000);
        place += negative ? -exp : exp;
    }
    return place < 0;
}

// The text without its format characters (Unicode category Cf: U+200B zero width space, U+200E
// left-to-right mark, U+FEFF byte order mark, U+00AD soft hyphen...), which are invisible where a
// RIF is copied from and pasted. Malformed bytes are kept.
std::string without_format_chars(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t c = 0;
        const int n = utf8::decode(s.substr(i), c);
        const std::size_t step = n > 0 ? static_cast<std::size_t>(n) : 1;  // a malformed byte
        if (n <= 0 || u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR)
            out.append(s.data() + i, step);
        i += step;
    }
    return out;
}

}  // namespace

// --- Text helpers -----------------------------------------------------------------------------

std::string trim(std::string_view s) {
    std::size_t begin = std::string_view::npos;  // first byte of the first non-space code point
    std::size_t end = 0;                         // one past the last non-space code point
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t c = 0;
        const int n = utf8::decode(s.substr(i), c);
        const std::size_t step = n > 0 ? static_cast<std::size_t>(n) : 1;
        // Malformed bytes are kept as content, never trimmed.
        if (n <= 0 || !u_isUWhiteSpace(static_cast<UChar32>(c))) {
            if (begin == std::string_view::npos) begin = i;
            end = i + step;
        }
        i += step;
    }
    if (begin == std::string_view::npos) return {};
    return std::string(s.substr(begin, end - begin));
}

std::string upper(std::string_view s) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string double_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";

    const ShortestDigits sd = shortest_digits(x);
    const std::string& digits = sd.digits;
    const int exp10 = sd.exp10;
    std::string out = sd.negative ? "-" : "";

    const auto ndigits = static_cast<int>(digits.size());
    if (exp10 >= -4 && exp10 < 16) {
        if (exp10 < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exp10 - 1), '0');
            out += digits;
        } else if (ndigits <= exp10 + 1) {
            out += digits;
            out.append(static_cast<size_t>(exp10 + 1 - ndigits), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<size_t>(exp10 + 1));
            out.push_back('.');
            out += digits.substr(static_cast<size_t>(exp10 + 1));
        }
        return out;
    }

    out.push_back(digits[0]);
    if (ndigits > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    std::array<char, 16> ebuf{};
    std::snprintf(ebuf.data(), ebuf.size(), "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    out += ebuf.data();
    return out;
}

std::string integral_text(double x) {
    if (!std::isfinite(x)) return double_text(x);
    x = std::trunc(x);
    if (x == 0) return "0";
    const ShortestDigits sd = shortest_digits(x);
    std::string out = sd.negative ? "-" : "";
    const auto ndigits = static_cast<int>(sd.digits.size());
    // An integral double has no digit after the units: exp10 + 1 >= ndigits.
    out += sd.digits;
    if (sd.exp10 + 1 > ndigits) out.append(static_cast<size_t>(sd.exp10 + 1 - ndigits), '0');
    return out;
}

std::optional<double> leer_monto(std::string_view s) {
    const std::string t = trim(s);
    std::string_view v(t);

    // [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    const size_t body = i;
    size_t mantissa_digits = 0;
    while (i < v.size() && is_ascii_digit(v[i])) ++i, ++mantissa_digits;
    if (i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && is_ascii_digit(v[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < v.size() && is_ascii_digit(v[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != v.size()) return std::nullopt;

    // The grammar is checked; from_chars reads the unsigned body.
    std::string_view num = v.substr(body);
    double out = 0.0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), out);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large is refused; too small reads as the nearest double, zero.
        if (!below_one(num)) return std::nullopt;
        out = 0.0;
    } else if (res.ec != std::errc() || res.ptr != num.data() + num.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(out)) return std::nullopt;
    return negative ? -out : out;
}

// --- Amounts ----------------------------------------------------------------------------------

double redondear_centimos(double v) {
    if (!std::isfinite(v)) return v;
    return read_double(two_decimals(v));
}

namespace {

__extension__ using Cents128 = __int128;

// Cents of a finite amount, rounded to even on the exact value; none beyond 36 digits.
std::optional<Cents128> cents_of(double v) {
    const double x = v * 100.0;
    if (std::fabs(x) < 0x1p51) {
        // x is the product rounded to a double; err, the rounding's error, is exact, so the
        // product is x + err. Rounding x to even is right unless x is a tie that err moves off.
        const double err = std::fma(v, 100.0, -x);
        double r = std::nearbyint(x);
        const double d = x - r;  // exact
        if (d == 0.5 && err > 0)
            r += 1;
        else if (d == -0.5 && err < 0)
            r -= 1;
        return static_cast<Cents128>(static_cast<std::int64_t>(r));
    }
    // Large amounts through their two-decimal text.
    const std::string text = two_decimals(v);
    const bool negative = text.front() == '-';
    Cents128 out = 0;
    int digits = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) continue;
        if (++digits > 36) return std::nullopt;
        out = out * 10 + (c - '0');
    }
    return negative ? -out : out;
}

}  // namespace

std::optional<std::int64_t> centimos(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const auto c = cents_of(v);
    if (!c || *c > std::numeric_limits<std::int64_t>::max() ||
        *c < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return static_cast<std::int64_t>(*c);
}

void SumaCentimos::add(double v) {
    const auto c = std::isfinite(v) ? cents_of(v) : std::nullopt;
    Cents sum = 0;
    if (c && !__builtin_add_overflow(cents_, *c, &sum)) {
        cents_ = sum;
        return;
    }
    rest_ += v;
}

double SumaCentimos::total() const {
    double t = 0;
    // Division by 100 is correctly rounded: exact cents below 2^53 give the nearest double.
    constexpr Cents kExact = Cents{1} << 53;
    if (cents_ > -kExact && cents_ < kExact) {
        t = static_cast<double>(static_cast<std::int64_t>(cents_)) / 100.0;
    } else {
        // "digits.dd", written from the last digit back.
        std::array<char, 48> buf{};
        char* p = buf.data() + buf.size();
        Cents c = cents_ < 0 ? -cents_ : cents_;
        for (int n = 0; c != 0 || n < 3; ++n, c /= 10) {
            if (n == 2) *--p = '.';
            *--p = static_cast<char>('0' + static_cast<int>(c % 10));
        }
        t = read_double(std::string_view(p, static_cast<std::size_t>(buf.data() + buf.size() - p)));
        if (cents_ < 0) t = -t;
    }
    return rest_ != 0 || std::isnan(rest_) ? t + rest_ : t;
}

namespace {
std::atomic<FormatoMontos> formato_actual{FormatoMontos::Punto};
}

void usar_formato_montos(FormatoMontos f) { formato_actual.store(f, std::memory_order_relaxed); }

FormatoMontos formato_montos() { return formato_actual.load(std::memory_order_relaxed); }

std::string_view texto_formato_montos(FormatoMontos f) {
    return f == FormatoMontos::Coma ? "1.234,56" : "1,234.56";
}

std::optional<FormatoMontos> leer_formato_montos(std::string_view s) {
    for (const FormatoMontos f : {FormatoMontos::Punto, FormatoMontos::Coma})
        if (s == texto_formato_montos(f)) return f;
    return std::nullopt;
}

std::string fmt(std::optional<double> v) {
    const bool coma = formato_montos() == FormatoMontos::Coma;
    if (!v || *v == 0.0) return coma ? "0,00" : "0.00";
    const std::string text = two_decimals(*v);
    if (!std::isfinite(*v)) return text;

    size_t start = (text.front() == '-') ? 1 : 0;
    const size_t point = text.find('.');
    const std::string_view integral(text.data() + start, point - start);

    std::string out(text.substr(0, start));
    for (size_t k = 0; k < integral.size(); ++k) {
        if (k > 0 && (integral.size() - k) % 3 == 0) out.push_back(coma ? '.' : ',');
        out.push_back(integral[k]);
    }
    if (coma) {
        out.push_back(',');
        out += text.substr(point + 1);
    } else {
        out += text.substr(point);
    }
    return out;
}

// --- Withholding ------------------------------------------------------------------------------

std::pair<double, double> calcular_retencion(double monto, double porcentaje, double valor_ut,
                                             bool tiene_sustraendo) {
    if (monto <= 0.0) return {0.0, 0.0};
    if (!tiene_sustraendo) {
        const double retenido = redondear_centimos((monto * porcentaje) / 100.0);
        // No negative zero: "0.00" either way, but stored values stay plain.
        return {retenido == 0.0 ? 0.0 : retenido, 0.0};
    }
    const double minimo = (1000.0 * valor_ut) / 12.0;
    double sustraendo = redondear_centimos((minimo * porcentaje) / 100.0);
    if (sustraendo == 0.0) sustraendo = 0.0;
    if (monto <= minimo) return {0.0, sustraendo};
    double retenido = redondear_centimos((monto * porcentaje) / 100.0 - sustraendo);
    if (!(retenido > 0.0)) retenido = 0.0;
    return {retenido, sustraendo};
}

// --- Identifiers ------------------------------------------------------------------------------

std::string normalizar_rif(std::string_view rif, bool quitar_espacios) {
    const std::string up = upper(trim(without_format_chars(rif)));
    std::string out;
    out.reserve(up.size());
    for (char c : up) {
        if (c == '-' || c == '.') continue;
        if (quitar_espacios && c == ' ') continue;
        out.push_back(c);
    }
    return out;
}

bool valid_rif(std::string_view rif) {
    const std::string n = normalizar_rif(rif);
    if (n.size() != 10) return false;
    switch (n[0]) {
        case 'V':
        case 'E':
        case 'J':
        case 'P':
        case 'G':
            break;
        default:
            return false;
    }
    for (size_t i = 1; i < n.size(); ++i) {
        if (!is_ascii_digit(n[i])) return false;
    }
    return true;
}

std::string periodo_key(std::int64_t anio, std::int64_t mes) {
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%04" PRId64 "%02" PRId64, anio, mes);
    return buf.data();
}

// --- Dates ------------------------------------------------------------------------------------

std::optional<CivilDate> leer_fecha(std::string_view s) {
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t len, int& out) {
        out = 0;
        for (std::size_t i = from; i < from + len; ++i) {
            if (!is_ascii_digit(s[i])) return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    CivilDate d;
    if (!number(0, 2, d.day) || !number(3, 2, d.month) || !number(6, 4, d.year))
        return std::nullopt;
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int last = d.month == 2 && leap ? 29 : kDays[d.month - 1];
    if (d.day > last) return std::nullopt;
    return d;
}

}  // namespace quorvi
