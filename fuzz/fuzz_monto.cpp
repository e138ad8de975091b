// The amount-text reader and the number texts of the rules: whatever the text, leer_monto gives a
// finite value or nothing; the shortest text of a finite double reads back as that double; the
// display text keeps its shape; cent rounding stays within half a cent. The text helpers that
// every reader applies to cell texts run on the same bytes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "rules/rules.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s [%s]\n", what, detail.c_str());
    std::abort();
}

bool same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// "0.00", or an optional "-", one to three digits, groups of ",ddd", a point and two digits.
bool display_shape(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t digits = 0, group = 0;
    bool first_group = true;
    for (; i < s.size() && s[i] != '.'; ++i) {
        if (s[i] == ',') {
            if ((first_group && (group < 1 || group > 3)) || (!first_group && group != 3))
                return false;
            first_group = false;
            group = 0;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return false;
        ++digits;
        ++group;
    }
    if (digits == 0 || (first_group && group > 3) || (!first_group && group != 3)) return false;
    return s.size() == i + 3 && s[i] == '.' && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
           std::isdigit(static_cast<unsigned char>(s[i + 2]));
}

void check_double(double d) {
    if (!std::isfinite(d)) {
        if (quorvi::leer_monto(quorvi::double_text(d))) broken("a non-finite text read back", "");
        return;
    }
    const std::string text = quorvi::double_text(d);
    const auto back = quorvi::leer_monto(text);
    if (!back || !same(*back, d)) broken("double_text does not read back", text);

    const std::string shown = quorvi::fmt(d);
    if (!display_shape(shown)) broken("fmt shape", shown);

    const double r = quorvi::redondear_centimos(d);
    const double ulp =
        std::nextafter(std::fabs(d), std::numeric_limits<double>::infinity()) - std::fabs(d);
    if (!std::isfinite(r) || std::fabs(r - d) > 0.005 + 2 * ulp)
        broken("cent rounding moved the value", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto v = quorvi::leer_monto(text)) {
        if (!std::isfinite(*v))
            broken("leer_monto gave a value that is not finite", std::string(text));
        const auto again = quorvi::leer_monto(quorvi::double_text(*v));
        if (!again || !same(*again, *v)) broken("an amount does not read back", std::string(text));
    }

    if (size >= 8) {
        double d;
        std::memcpy(&d, data, sizeof d);
        check_double(d);
        if (size >= 25) {
            double pct, ut;
            std::memcpy(&pct, data + 8, sizeof pct);
            std::memcpy(&ut, data + 16, sizeof ut);
            if (std::isfinite(d) && std::isfinite(pct) && std::isfinite(ut)) {
                const auto [ret, sust] = quorvi::calcular_retencion(d, pct, ut, data[24] & 1);
                (void)ret;
                (void)sust;
            }
        }
    }

    // Text helpers on arbitrary bytes (invalid UTF-8 included).
    const std::string trimmed = quorvi::trim(text);
    if (trimmed.size() > text.size()) broken("trim made the text longer", trimmed);
    (void)quorvi::upper(text);
    const std::string rif = quorvi::normalizar_rif(text, true);
    if (quorvi::valid_rif(text)) {
        const std::string n = quorvi::normalizar_rif(text);
        bool shape =
            n.size() == 10 && std::string_view("VEJPG").find(n[0]) != std::string_view::npos;
        for (std::size_t i = 1; shape && i < n.size(); ++i) shape = n[i] >= '0' && n[i] <= '9';
        if (!shape) broken("a valid RIF that is not a letter and nine digits", n);
    }
    (void)rif;
    return 0;
}
