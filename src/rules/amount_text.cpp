#include "rules/amount_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rules/rules.h"

namespace quorvi {

namespace {

bool digits_only(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The sign, when there is one, taken off the front; whether it was a minus.
bool take_sign(std::string_view& s) {
    if (s.empty() || (s.front() != '+' && s.front() != '-')) return false;
    const bool minus = s.front() == '-';
    s.remove_prefix(1);
    return minus;
}

// The digits of an integral part written with `mark` between groups of three ("1.234.567"):
// one to three digits first, not starting with 0 when more groups follow, then groups of exactly
// three. Empty when the text is not so grouped.
std::optional<std::string> ungroup(std::string_view s, char mark) {
    std::string out;
    std::size_t start = 0;
    for (int group = 0;; ++group) {
        const std::size_t end = std::min(s.find(mark, start), s.size());
        const std::string_view g = s.substr(start, end - start);
        if (!digits_only(g)) return std::nullopt;
        if (group == 0 ? g.empty() || g.size() > 3 : g.size() != 3) return std::nullopt;
        out += g;
        if (end == s.size()) break;
        start = end + 1;
    }
    if (out.size() > 3 && out.front() == '0') return std::nullopt;
    return out;
}

// An integral part and a decimal part, each digits alone, not both empty, as a number.
std::optional<double> plain_number(bool minus, std::string_view whole, std::string_view frac) {
    if (!digits_only(whole) || !digits_only(frac) || (whole.empty() && frac.empty()))
        return std::nullopt;
    std::string t(whole);
    if (!frac.empty()) {
        t += '.';
        t += frac;
    }
    const auto v = leer_monto(t);
    if (!v) return std::nullopt;
    return minus ? -*v : *v;
}

// The text after the last point is exactly three digits.
bool three_decimals(std::string_view s) {
    const std::size_t p = s.rfind('.');
    return p != std::string_view::npos && s.size() - p - 1 == 3 && digits_only(s.substr(p + 1));
}

}  // namespace

bool monto_ambiguo(std::string_view text) {
    const std::string t = trim(text);
    if (!leer_monto(t)) return false;
    return t.find_first_of("eE") == std::string::npos && three_decimals(t);
}

std::optional<double> leer_monto_tecleado(std::string_view text) {
    const std::string t = trim(text);
    if (t.find_first_of("eE") != std::string::npos) {
        if (t.find(',') != std::string::npos) return std::nullopt;
        return leer_monto(t);
    }
    std::string_view s(t);
    const bool minus = take_sign(s);
    const auto points = std::count(s.begin(), s.end(), '.');
    const auto commas = std::count(s.begin(), s.end(), ',');

    // Both marks: the last one is the decimal mark, which appears once; the other groups.
    if (points > 0 && commas > 0) {
        const std::size_t at = std::max(s.rfind('.'), s.rfind(','));
        const char dec = s[at];
        if ((dec == '.' ? points : commas) != 1) return std::nullopt;
        const auto whole = ungroup(s.substr(0, at), dec == '.' ? ',' : '.');
        if (!whole || at + 1 == s.size()) return std::nullopt;
        return plain_number(minus, *whole, s.substr(at + 1));
    }
    // Two or more of one mark: thousands.
    if (points > 1 || commas > 1) {
        const auto whole = ungroup(s, points > 1 ? '.' : ',');
        if (!whole) return std::nullopt;
        return plain_number(minus, *whole, {});
    }
    if (commas == 1) {
        const std::size_t at = s.find(',');
        return plain_number(minus, s.substr(0, at), s.substr(at + 1));
    }
    if (points == 1) {
        const std::size_t at = s.find('.');
        const std::string_view whole = s.substr(0, at), frac = s.substr(at + 1);
        if (frac.size() == 3 && !whole.empty() && whole.size() <= 3 && whole.front() != '0' &&
            digits_only(whole) && digits_only(frac))
            return plain_number(minus, std::string(whole) + std::string(frac), {});
        return plain_number(minus, whole, frac);
    }
    return plain_number(minus, s, {});
}

std::string texto_monto_editable(double v) {
    std::string s = double_text(v);
    const auto back = leer_monto_tecleado(s);
    if (back && *back == v) return s;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

std::string texto_numero_editable(double v) {
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return integral_text(v);
    return texto_monto_editable(v);
}

std::string texto_monto_leido(double v) {
    const std::string s = double_text(v);
    if (s.find_first_of("eEni") != std::string::npos) return s;  // exponent, inf, nan
    std::string_view body(s);
    const bool minus = take_sign(body);
    const std::size_t p = body.find('.');
    const std::string_view whole = body.substr(0, p);
    std::string frac(p == std::string_view::npos ? std::string_view() : body.substr(p + 1));
    if (frac.size() < 2) frac.append(2 - frac.size(), '0');
    const bool coma = formato_montos() == FormatoMontos::Coma;
    std::string out = minus ? "-" : "";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += coma ? '.' : ',';
        out += whole[i];
    }
    return out + (coma ? "," : ".") + frac;
}

namespace {

// "-1,234,567.89": commas between groups of three digits, a decimal point.
std::optional<double> leer_agrupado(std::string_view s) {
    if (s.find(',') == std::string_view::npos) return leer_monto(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string plain;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) plain.push_back(s[i++]);
    std::size_t group = 0;
    for (; i < s.size() && digit(s[i]); ++i, ++group) plain.push_back(s[i]);
    if (group == 0 || group > 3) return std::nullopt;
    while (i < s.size() && s[i] == ',') {
        ++i;
        for (group = 0; i < s.size() && digit(s[i]); ++i, ++group) plain.push_back(s[i]);
        if (group != 3) return std::nullopt;
    }
    if (i < s.size() && s[i] != '.') return std::nullopt;
    for (; i < s.size(); ++i) plain.push_back(s[i]);
    return leer_monto(plain);
}

}  // namespace

std::optional<double> leer_monto_mostrado(std::string_view text) {
    if (formato_montos() == FormatoMontos::Coma) {
        // The marks swapped back; a plain number ("1234.5") is read as it stands.
        std::string swapped(text);
        for (char& c : swapped) c = c == '.' ? ',' : c == ',' ? '.' : c;
        if (const auto v = leer_agrupado(swapped)) return v;
    }
    return leer_agrupado(text);
}

}  // namespace quorvi
