#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "rules/rules.h"

namespace quorvi {
namespace {

// --- calcular_retencion -------------------------------------------------------------------------

struct RetencionCase {
    const char* name;
    double monto;
    double porcentaje;
    double valor_ut;
    bool tiene_sustraendo;
    double retenido;
    double sustraendo;
};

void PrintTo(const RetencionCase& c, std::ostream* os) { *os << c.name; }

class CalcularRetencion : public ::testing::TestWithParam<RetencionCase> {};

TEST_P(CalcularRetencion, GivesWithheldAndSustraendo) {
    const auto& c = GetParam();
    const auto [retenido, sustraendo] =
        calcular_retencion(c.monto, c.porcentaje, c.valor_ut, c.tiene_sustraendo);
    EXPECT_EQ(retenido, c.retenido);
    EXPECT_EQ(sustraendo, c.sustraendo);
    // Results are plain zero or a positive amount, never -0.0.
    EXPECT_FALSE(std::signbit(retenido));
    EXPECT_FALSE(std::signbit(sustraendo));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalcularRetencion,
    ::testing::Values(
        // Worked examples.
        RetencionCase{"AmountEqualToMinimum", 1000, 3, 12, true, 0.0, 30.00},
        RetencionCase{"AboveMinimum", 1500, 3, 12, true, 15.00, 30.00},
        RetencionCase{"JustAboveMinimumRoundsToZero", 1000.01, 3, 12, true, 0.0, 30.00},
        RetencionCase{"DefaultUtBelowMinimum", 3000, 3, 43, true, 0.0, 107.50},
        RetencionCase{"DefaultUtAboveMinimum", 10000, 3, 43, true, 192.50, 107.50},
        RetencionCase{"ZeroAmount", 0, 3, 43, true, 0.0, 0.0},
        RetencionCase{"NegativeAmount", -5, 3, 43, true, 0.0, 0.0},
        RetencionCase{"NoSustraendo", 10000, 2, 43, false, 200.00, 0.0},
        RetencionCase{"NoSustraendoRounded", 1234.56, 2, 43, false, 24.69, 0.0},
        // Edge cases.
        RetencionCase{"JustAboveUnroundedMinimum", 3583.34, 3, 43, true, 0.0, 107.50},
        // Minimum 8.5666..., sustraendo 0.257 rounds up to 0.26: the difference is negative.
        RetencionCase{"NegativeDifferenceBecomesZero", 8.57, 3, 0.1028, true, 0.0, 0.26},
        RetencionCase{"NegativeAmountWithoutFlag", -100, 2, 43, false, 0.0, 0.0},
        RetencionCase{"ZeroTaxUnitWithholdsWholeRate", 1000, 3, 0, true, 30.00, 0.0},
        RetencionCase{"ZeroTaxUnitNoSustraendo", 0.01, 3, 0, true, 0.0, 0.0},
        // The product amount x rate is formed before dividing by 100: 5.5 * 3 / 100 lies just
        // above 0.165, 5.5 * (3 / 100) just below.
        RetencionCase{"ProductBeforeDivisionRate3", 5.5, 3, 43, false, 0.17, 0.0},
        RetencionCase{"ProductBeforeDivisionRate2", 8.75, 2, 43, false, 0.17, 0.0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CalcularRetencion, MinimumIsNotRoundedForTheComparison) {
    // The default minimum 1000 * 43 / 12 = 3583.333...; fmt shows it rounded.
    const double minimo = (1000.0 * 43.0) / 12.0;
    EXPECT_EQ(fmt(minimo), "3,583.33");
    // An amount of exactly 3583.33 lies below the unrounded minimum: nothing withheld.
    EXPECT_EQ(calcular_retencion(3583.33, 3, 43, true).first, 0.0);
}

// --- redondear_centimos and fmt -----------------------------------------------------------------

struct RoundCase {
    double input;
    double rounded;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << double_text(c.input); }

class RedondearCentimos : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RedondearCentimos, RoundsExactBinaryValueTiesToEven) {
    EXPECT_EQ(redondear_centimos(GetParam().input), GetParam().rounded);
}

INSTANTIATE_TEST_SUITE_P(Table, RedondearCentimos,
                         ::testing::Values(RoundCase{0.125, 0.12}, RoundCase{0.375, 0.38},
                                           RoundCase{2.675, 2.67}, RoundCase{1.005, 1.00},
                                           RoundCase{-0.125, -0.12}, RoundCase{-2.675, -2.67},
                                           RoundCase{999.995, 1000.00},
                                           RoundCase{1234567.891, 1234567.89},
                                           RoundCase{30.0003, 30.00}));

// Cents as redondear_centimos rounds: on the table above, on values around every tie, and on
// values of every size, each against the cents of its "%.2f" text (the exact binary value rounded
// to even).
TEST(Centimos, RoundAsRedondearCentimos) {
    auto by_text = [](double v) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        std::string digits;
        for (const char* p = buf; *p; ++p)
            if (*p != '.') digits += *p;
        return std::stoll(digits);
    };
    std::vector<double> values = {
        0.125,   0.375,  2.675, 1.005, -0.125, -2.675,       999.995,           1234567.891,
        30.0003, 0.0,    -0.0,  0.005, 0.015,  1e13 + 0.125, 22517998136852.48, 22517998136852.485,
        9.2e16,  -9.2e16};
    for (std::int64_t c = 0; c < 20000; ++c) {
        // The tie between two cents, and its neighbours.
        const double tie = (static_cast<double>(c) + 0.5) / 100.0;
        values.insert(values.end(),
                      {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1.0), -tie});
    }
    std::uint64_t x = 88172645463325252ull;  // xorshift: every exponent and mantissa
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double v = 0;
        const std::uint64_t bits = (x & 0x800FFFFFFFFFFFFFull) | ((1000 + x % 80) << 52);
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);  // from about 1e-7 to 1e17
    }
    for (double v : values) {
        SCOPED_TRACE(double_text(v));
        const auto c = centimos(v);
        if (std::fabs(v) < 9e16) {
            ASSERT_TRUE(c);
            EXPECT_EQ(*c, by_text(v));
        }
        if (std::fabs(v) < 9e13) {
            EXPECT_EQ(static_cast<double>(*c) / 100.0, redondear_centimos(v));
        }
    }
    EXPECT_EQ(centimos(1e17), std::nullopt);  // beyond 64-bit cents
    EXPECT_EQ(centimos(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(centimos(std::nan("")), std::nullopt);
}

// Totals are the exact sums of the amounts as shown: the double nearest to the sum of their
// cents, whatever their order.
TEST(SumaCentimos, ExactTotalsInAnyOrder) {
    const struct {
        std::vector<double> amounts;
        double total;
    } cases[] = {
        {{}, 0.0},
        {{0.1, 0.2, 0.3}, 0.6},
        {std::vector<double>(10, 0.1), 1.0},
        {std::vector<double>(1000, 0.01), 10.0},
        {std::vector<double>(1000, 1234.56), 1234560.0},
        {{1e16, 1.0, 1.0, -1e16}, 2.0},
        {{2.675, 1.005, 0.004}, 3.67},  // each rounded first: 2.67 + 1.00 + 0.00
        {{-0.1, -0.2}, -0.3},
        {{0.125, 0.125}, 0.24},
        {{4.5e15, 4.5e15, 0.01}, 9000000000000000.0},  // beyond 2^53 cents, still exact
        {{1e300, 1.0}, 1e300},                         // beyond any cents: added as doubles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.amounts.size()) + " amounts");
        std::vector<double> order = c.amounts;
        for (int turn = 0; turn < 2; ++turn) {
            SumaCentimos sum;
            for (double a : order) sum.add(a);
            EXPECT_EQ(sum.total(), c.total);
            std::reverse(order.begin(), order.end());
        }
    }
    SumaCentimos nan;
    nan.add(std::nan(""));
    EXPECT_TRUE(std::isnan(nan.total()));
}

struct FmtCase {
    std::optional<double> input;
    const char* text;
};

void PrintTo(const FmtCase& c, std::ostream* os) {
    *os << (c.input ? double_text(*c.input) : "absent");
}

class Fmt : public ::testing::TestWithParam<FmtCase> {};

TEST_P(Fmt, FormatsAmount) { EXPECT_EQ(fmt(GetParam().input), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Examples, Fmt,
    ::testing::Values(FmtCase{1234567.891, "1,234,567.89"}, FmtCase{1234.5, "1,234.50"},
                      FmtCase{43.0, "43.00"}, FmtCase{999.995, "1,000.00"}, FmtCase{0.5, "0.50"},
                      FmtCase{-1234.5, "-1,234.50"}, FmtCase{std::nullopt, "0.00"},
                      FmtCase{0.0, "0.00"}, FmtCase{-0.0, "0.00"}, FmtCase{0.125, "0.12"},
                      FmtCase{0.375, "0.38"}, FmtCase{2.675, "2.67"}, FmtCase{1.005, "1.00"},
                      FmtCase{100.0, "100.00"}, FmtCase{999.0, "999.00"},
                      FmtCase{1000.0, "1,000.00"}, FmtCase{123456.0, "123,456.00"},
                      FmtCase{-999999.999, "-1,000,000.00"}, FmtCase{-0.5, "-0.50"},
                      FmtCase{1e15, "1,000,000,000,000,000.00"}));

// --- RIF ----------------------------------------------------------------------------------------

struct RifCase {
    const char* rif;
    bool valid;
};

void PrintTo(const RifCase& c, std::ostream* os) { *os << '"' << c.rif << '"'; }

class ValidRif : public ::testing::TestWithParam<RifCase> {};

TEST_P(ValidRif, ChecksNormalisedText) {
    EXPECT_EQ(valid_rif(GetParam().rif), GetParam().valid) << GetParam().rif;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidRif,
    ::testing::Values(RifCase{"V-12345678-9", true}, RifCase{"v.12.345.678-9", true},
                      RifCase{" j-12345678-9 ", true}, RifCase{"E123456789", true},
                      RifCase{"P123456789", true}, RifCase{"G123456789", true},
                      RifCase{"\t\xC2\xA0V123456789\xC2\xA0\n", true},  // no-break spaces
                      RifCase{"V 123456789", false}, RifCase{"V12345678", false},
                      RifCase{"G1234567890", false}, RifCase{"X123456789", false},
                      RifCase{"", false}, RifCase{"   ", false}, RifCase{"V12345678A", false},
                      RifCase{"123456789", false},
                      // Trimming comes first: the blank beside the final hyphen stays.
                      RifCase{"V123456789 -", false},
                      // Arabic-Indic digit nine (U+0669) in the last place.
                      RifCase{"V12345678\xD9\xA9", false},
                      // Fullwidth digits throughout.
                      RifCase{"V\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95"
                              "\xEF\xBC\x96\xEF\xBC\x97\xEF\xBC\x98\xEF\xBC\x99",
                              false}));

struct NormalizarCase {
    const char* rif;
    bool quitar_espacios;
    const char* normalised;
};

void PrintTo(const NormalizarCase& c, std::ostream* os) {
    *os << '"' << c.rif << '"' << (c.quitar_espacios ? " without spaces" : "");
}

class NormalizarRif : public ::testing::TestWithParam<NormalizarCase> {};

TEST_P(NormalizarRif, AppliesStepsInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(normalizar_rif(c.rif, c.quitar_espacios), c.normalised) << c.rif;
}

INSTANTIATE_TEST_SUITE_P(Sites, NormalizarRif,
                         ::testing::Values(NormalizarCase{"V-12345678-9", false, "V123456789"},
                                           NormalizarCase{"v.12.345.678-9", false, "V123456789"},
                                           NormalizarCase{" j-12345678-9 ", false, "J123456789"},
                                           NormalizarCase{"V 123-456 789", false, "V 123456 789"},
                                           NormalizarCase{"V 123-456 789", true, "V123456789"},
                                           NormalizarCase{"V123456789 -", false, "V123456789 "},
                                           NormalizarCase{"- V123456789", false, " V123456789"},
                                           NormalizarCase{"V123456789 -", true, "V123456789"},
                                           NormalizarCase{"\xC2\xA0v-1\xC2\xA0", false, "V1"},
                                           NormalizarCase{"", false, ""},
                                           NormalizarCase{"", true, ""}));

// Invisible format characters come along when a RIF is copied from a web page, a PDF or a
// message; they are removed before anything else, wherever they stand.
TEST(RifFormatCharacters, RemovedBeforeValidationAndNormalisation) {
    struct Case {
        const char* what;
        std::string rif;
        bool quitar_espacios;
        const char* normalised;
        bool valid;
    };
    const std::string zwsp = "\u200B", lrm = "\u200E", bom = "\uFEFF", shy = "\u00AD",
                      zwj = "\u200D", wj = "\u2060", rlo = "\u202E", tag = "\U000E0041";
    const std::vector<Case> cases = {
        {"zero width space at the end", "V123456789" + zwsp, false, "V123456789", true},
        {"left-to-right mark in front", lrm + "J-12345678-9", false, "J123456789", true},
        {"byte order mark in front", bom + "v-12.345.678-9", false, "V123456789", true},
        {"soft hyphen inside", "V12345" + shy + "6789", false, "V123456789", true},
        {"joiners between digits", "G1" + zwj + "2" + wj + "3456789", false, "G123456789", true},
        {"override mark", rlo + "E123456789", false, "E123456789", true},
        {"tag character", "P123456789" + tag, false, "P123456789", true},
        {"outside the blanks", zwsp + " V-12345678-9 " + zwsp, false, "V123456789", true},
        {"beside a final hyphen", "V123456789-" + zwsp, false, "V123456789", true},
        {"several kinds", bom + lrm + "v" + shy + "-1234" + zwsp + "5678-9" + lrm, false,
         "V123456789", true},
        {"inner blank still kept", "V 1234" + zwsp + "56789", false, "V 123456789", false},
        {"inner blank removed by the companies' reader", "J 1234" + zwsp + "5678 9", true,
         "J123456789", true},
        {"only format characters", zwsp + bom + shy, false, "", false},
        {"digit count still checked", "V12345678" + zwsp, false, "V12345678", false},
        // A no-break space is white space, not a format character: trimmed at the ends only.
        {"no-break space inside", "V1234\u00A056789", false, "V1234\u00A056789", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(normalizar_rif(c.rif, c.quitar_espacios), c.normalised);
        if (!c.quitar_espacios) {
            EXPECT_EQ(valid_rif(c.rif), c.valid);
        }
    }
}

// --- periodo_key --------------------------------------------------------------------------------

struct PeriodoCase {
    std::int64_t anio;
    std::int64_t mes;
    const char* key;
};

void PrintTo(const PeriodoCase& c, std::ostream* os) { *os << c.anio << "/" << c.mes; }

class PeriodoKey : public ::testing::TestWithParam<PeriodoCase> {};

TEST_P(PeriodoKey, PadsYearAndMonth) {
    EXPECT_EQ(periodo_key(GetParam().anio, GetParam().mes), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeriodoKey,
                         ::testing::Values(PeriodoCase{2025, 12, "202512"},
                                           PeriodoCase{2025, 3, "202503"},
                                           PeriodoCase{25, 3, "002503"},
                                           PeriodoCase{12345, 1, "1234501"}));

// --- Dates
// ----------------------------------------------------------------------------------------

TEST(LeerFecha, RealCalendarDaysWrittenDdMmYyyy) {
    struct Case {
        const char* text;
        std::optional<CivilDate> date;
    };
    const Case cases[] = {
        {"15/03/2025", CivilDate{2025, 3, 15}},
        {"29/02/2024", CivilDate{2024, 2, 29}},
        {"29/02/2000", CivilDate{2000, 2, 29}},
        {"31/12/9999", CivilDate{9999, 12, 31}},
        {"01/01/0001", CivilDate{1, 1, 1}},
        {"29/02/2025", std::nullopt},  // not a leap year
        {"29/02/1900", std::nullopt},  // a century not divisible by 400
        {"31/04/2025", std::nullopt},
        {"00/03/2025", std::nullopt},
        {"15/00/2025", std::nullopt},
        {"15/13/2025", std::nullopt},
        {"15/03/0000", std::nullopt},
        {"5/3/2025", std::nullopt},
        {"15-03-2025", std::nullopt},
        {"2025-03-15", std::nullopt},
        {" 15/03/2025", std::nullopt},
        {"15/03/2025 ", std::nullopt},
        {"15/03/25", std::nullopt},
        {"1a/03/2025", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = leer_fecha(c.text);
        ASSERT_EQ(got.has_value(), c.date.has_value());
        if (got) {
            EXPECT_EQ(got->year, c.date->year);
            EXPECT_EQ(got->month, c.date->month);
            EXPECT_EQ(got->day, c.date->day);
        }
    }
}

// --- Text helpers -------------------------------------------------------------------------------

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"  abc  ", "abc"},
        {"\t\r\n abc\f\v", "abc"},
        {"\xC2\xA0"
         "abc\xC2\xA0",
         "abc"},  // U+00A0
        {"\xE3\x80\x80"
         "a b\xE2\x80\x83",
         "a b"},  // U+3000, U+2003
        {"a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},                                        // inner space kept
        {"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},  // multi-byte content kept whole
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Upper, UsesFullRootCaseMapping) {
    EXPECT_EQ(upper("\xC3\x9F"), "SS");  // ß
    EXPECT_EQ(upper("stra\xC3\x9F"
                    "e"),
              "STRASSE");
    EXPECT_EQ(upper("jos\xC3\xA9 mu\xC3\xB1oz"), "JOS\xC3\x89 MU\xC3\x91OZ");
    EXPECT_EQ(upper("i"), "I");  // root, not Turkish, locale
    EXPECT_EQ(upper("v-123"), "V-123");
    EXPECT_EQ(upper(""), "");
}

struct DoubleTextCase {
    double value;
    const char* text;
};

void PrintTo(const DoubleTextCase& c, std::ostream* os) { *os << c.text; }

class DoubleText : public ::testing::TestWithParam<DoubleTextCase> {};

TEST_P(DoubleText, ShortestRoundTripText) {
    const auto& c = GetParam();
    EXPECT_EQ(double_text(c.value), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoubleText,
    ::testing::Values(DoubleTextCase{1500.0, "1500.0"}, DoubleTextCase{0.1, "0.1"},
                      DoubleTextCase{1e16, "1e+16"}, DoubleTextCase{1.5e-05, "1.5e-05"},
                      DoubleTextCase{0.0001, "0.0001"},
                      DoubleTextCase{123456789012345.6, "123456789012345.6"},
                      DoubleTextCase{1e15, "1000000000000000.0"},
                      DoubleTextCase{9999999999999998.0, "9999999999999998.0"},
                      DoubleTextCase{-1500.0, "-1500.0"}, DoubleTextCase{-0.1, "-0.1"},
                      DoubleTextCase{-1e16, "-1e+16"}, DoubleTextCase{-1.5e-05, "-1.5e-05"},
                      DoubleTextCase{0.0, "0.0"}, DoubleTextCase{-0.0, "-0.0"},
                      DoubleTextCase{43.0, "43.0"}, DoubleTextCase{3.5, "3.5"},
                      DoubleTextCase{0.1 + 0.2, "0.30000000000000004"},
                      DoubleTextCase{1.5e300, "1.5e+300"}, DoubleTextCase{5e-324, "5e-324"},
                      DoubleTextCase{12345678.9, "12345678.9"}));

TEST(DoubleText, ReadsBackAsTheSameDouble) {
    for (double v : {0.1, 2.675, 1.005, 1234567.891, 1e-300, 123.456e20, 1.0 / 3.0}) {
        const auto back = leer_monto(double_text(v));
        ASSERT_TRUE(back.has_value()) << double_text(v);
        EXPECT_EQ(*back, v) << double_text(v);
    }
}

struct MontoCase {
    const char* text;
    std::optional<double> value;
};

void PrintTo(const MontoCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class LeerMonto : public ::testing::TestWithParam<MontoCase> {};

TEST_P(LeerMonto, ReadsAmountText) {
    const auto& c = GetParam();
    EXPECT_EQ(leer_monto(c.text), c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeerMonto,
    ::testing::Values(MontoCase{" 1500 ", 1500.0}, MontoCase{"-3.5", -3.5}, MontoCase{"+2", 2.0},
                      MontoCase{"1e3", 1000.0}, MontoCase{"1E+3", 1000.0},
                      MontoCase{"2.5e-1", 0.25}, MontoCase{".5", 0.5}, MontoCase{"5.", 5.0},
                      MontoCase{"\xC2\xA0"
                                "42\t",
                                42.0},
                      MontoCase{"0", 0.0}, MontoCase{"1.500,00", std::nullopt},
                      MontoCase{"1,250.00", std::nullopt}, MontoCase{"inf", std::nullopt},
                      MontoCase{"-inf", std::nullopt}, MontoCase{"Infinity", std::nullopt},
                      MontoCase{"-NaN", std::nullopt}, MontoCase{"nan", std::nullopt},
                      MontoCase{"1_000", std::nullopt}, MontoCase{"", std::nullopt},
                      MontoCase{"   ", std::nullopt}, MontoCase{"1e999", std::nullopt},
                      MontoCase{"-1e999", std::nullopt}, MontoCase{"0x10", std::nullopt},
                      MontoCase{".", std::nullopt}, MontoCase{"-", std::nullopt},
                      MontoCase{"1e", std::nullopt}, MontoCase{"e5", std::nullopt},
                      MontoCase{"1 000", std::nullopt}, MontoCase{"+-1", std::nullopt},
                      MontoCase{"12abc", std::nullopt}, MontoCase{"Bs. 100", std::nullopt}));

TEST(LeerMonto, KeepsSignOfNegativeZeroAndUnderflow) {
    const auto neg = leer_monto("-0");
    ASSERT_TRUE(neg.has_value());
    EXPECT_TRUE(std::signbit(*neg));
    // Too small for a double reads as zero rather than failing.
    EXPECT_EQ(leer_monto("1e-999"), 0.0);
}

// Out of a double's range: too small reads as the nearest double (a subnormal, or zero), however
// it is written; too large is refused, however it is written.
TEST(LeerMonto, UnderflowReadsOverflowRefused) {
    const std::string zeros323(323, '0');
    const std::string zeros400(400, '0');
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"1e-324", 0.0},
        {"0." + zeros323 + "1", 0.0},
        {"-0." + zeros323 + "1", -0.0},
        {"0." + zeros400 + "9e+50", 0.0},
        {"000." + zeros323 + "1", 0.0},
        {"0.000" + zeros323 + "1e2", 0.0},  // still below the smallest subnormal
        {"4.9e-324", 4.9e-324},
        {"0." + std::string(309, '0') + "1", 1e-310},
        {"1" + zeros400, std::nullopt},
        {"1" + zeros400 + ".5e-10", std::nullopt},
        {"0." + zeros323 + "1e+999", std::nullopt},
        {"1e+99999999999999999999", std::nullopt},
        {"1e-99999999999999999999", 0.0},
        {"0.1e310", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text.substr(0, 12) + "... (" + std::to_string(text.size()) + ")");
        const auto got = leer_monto(text);
        EXPECT_EQ(got, value);
        if (got && value) {
            EXPECT_EQ(std::signbit(*got), std::signbit(*value));
        }
    }
}

TEST(IntegralText, DigitsWrittenOutInFull) {
    const std::vector<std::pair<double, const char*>> cases = {
        {9.876543210987654e19, "98765432109876540000"},
        {98765432109876543210.0, "98765432109876540000"},
        {-9.876543210987654e19, "-98765432109876540000"},
        {1e16, "10000000000000000"},
        {9007199254740993.0, "9007199254740992"},
        {9999999999999998.0, "9999999999999998"},
        {1234.0, "1234"},
        {12.7, "12"},
        {-12.7, "-12"},
        {0.5, "0"},
        {-0.0, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(integral_text(value), text) << value;
    EXPECT_EQ(integral_text(1e300), "1" + std::string(300, '0'));
    // Every integral double below 1e16 gives its exact digits.
    for (double v : {1.0, 4503599627370497.0, 9007199254740994.0, 9999999999999996.0}) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        EXPECT_EQ(integral_text(v), buf);
    }
}

// The desktop toolkit sets the C library's locale from the environment; number texts must not
// follow it (a comma as decimal point would break reading, rounding and display).
TEST(NumberTexts, IgnoreTheProcessLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool found = false;
    for (const char* name : {"es_VE.UTF-8", "es_ES.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = true;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no locale with a comma decimal point installed";
    EXPECT_EQ(fmt(1234.5), "1,234.50");
    EXPECT_EQ(redondear_centimos(2.675), 2.67);
    EXPECT_EQ(double_text(0.1), "0.1");
    EXPECT_EQ(leer_monto("3.5"), 3.5);
    EXPECT_EQ(leer_monto("3,5"), std::nullopt);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace quorvi
