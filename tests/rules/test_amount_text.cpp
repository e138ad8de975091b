// Amounts typed the Venezuelan way and the program's way, and workbook texts whose point may mark
// thousands.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "rules/amount_text.h"
#include "rules/rules.h"

namespace quorvi {
namespace {

TEST(LeerMontoTecleado, ReadsBothWaysOfWritingAnAmount) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        // The forms the entries must take.
        {"43,00", 43.0},
        {"1.234,56", 1234.56},
        {"1,234.56", 1234.56},
        {"43.00", 43.0},
        {"43.5", 43.5},
        {"43", 43.0},
        {" 1.234,56 ", 1234.56},
        {"\xC2\xA0"
         "43,5",
         43.5},
        {"-1.234,56", -1234.56},
        {"+7,5", 7.5},
        // A single comma is the decimal comma, whatever follows it.
        {"1,234", 1.234},
        {"0,5", 0.5},
        {"1234,567", 1234.567},
        // A single point before exactly three digits marks thousands after one to three digits
        // that do not start with 0; otherwise it is the decimal point.
        {"1.234", 1234.0},
        {"43.500", 43500.0},
        {"999.999", 999999.0},
        {"0.125", 0.125},
        {"1234.567", 1234.567},
        {"12.3456", 12.3456},
        {".5", 0.5},
        {"5.", 5.0},
        // Thousands marks alone, two or more.
        {"1.234.567", 1234567.0},
        {"1,234,567", 1234567.0},
        {"12.345.678,9", 12345678.9},
        {"12,345,678.9", 12345678.9},
        // Exponent notation with a decimal point.
        {"4.3e1", 43.0},
        {"1E3", 1000.0},
        // Refused: marks out of place, two decimal marks, anything else.
        {"1.23,45", std::nullopt},
        {"1,23.45", std::nullopt},
        {"1.2345,6", std::nullopt},
        {"1,234,56", std::nullopt},
        {"1.234.56", std::nullopt},
        {"1.234,56,7", std::nullopt},
        {"1,234.56.7", std::nullopt},
        {"1.234,", std::nullopt},
        {".234,5", std::nullopt},
        {"0.234.567", std::nullopt},
        {"1.000,5e3", std::nullopt},
        {"4,3e1", std::nullopt},
        {"1 234,56", std::nullopt},
        {"Bs. 43", std::nullopt},
        {"43bs", std::nullopt},
        {",", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(leer_monto_tecleado(c.text), c.value) << c.text;
}

TEST(MontoAmbiguo, PointBeforeExactlyThreeDigitsAtTheEnd) {
    struct Case {
        const char* text;
        bool ambiguous;
    };
    const Case cases[] = {
        {"4.250", true},      {"12.500", true}, {" 1.000 ", true},  {"-4.250", true},
        {"+999.999", true},   {"0.125", true},  {"1234.567", true}, {"4.25", false},
        {"4.2500", false},    {"4250", false},  {"4.250e1", false}, {"1.500,00", false},
        {"1,234.567", false}, {"4.25O", false}, {"abc.123", false}, {"", false},
        {".", false},
    };
    for (const auto& c : cases) EXPECT_EQ(monto_ambiguo(c.text), c.ambiguous) << c.text;
}

// A stored amount put into an entry and saved unchanged keeps its value, however many decimals it
// has.
TEST(TextoMontoEditable, ReadsBackAsTheSameAmount) {
    EXPECT_EQ(texto_monto_editable(43.0), "43.0");
    EXPECT_EQ(texto_monto_editable(43.5), "43.5");
    EXPECT_EQ(texto_monto_editable(4.125), "4,125");
    EXPECT_EQ(texto_monto_editable(-4.125), "-4,125");
    EXPECT_EQ(texto_monto_editable(1234567.891), "1234567.891");
    EXPECT_EQ(texto_numero_editable(3.0), "3");
    EXPECT_EQ(texto_numero_editable(999.125), "999,125");
    for (double v : {43.0, 0.125, 4.125, 999.999, 0.1 + 0.2, 1234.5, 1e20, 1.5e-7, -12.345, 0.0}) {
        for (const std::string& t : {texto_monto_editable(v), texto_numero_editable(v)}) {
            const auto back = leer_monto_tecleado(t);
            ASSERT_TRUE(back.has_value()) << t;
            EXPECT_EQ(*back, v) << t;
        }
    }
}

TEST(TextoMontoLeido, ThousandsCommasAndEveryDecimalNeeded) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1234.56, "1,234.56"},    {43.0, "43.00"},      {4.125, "4.125"},
        {4.25, "4.25"},           {-0.5, "-0.50"},      {1234567.891, "1,234,567.891"},
        {100.0, "100.00"},        {1000.0, "1,000.00"}, {0.0, "0.00"},
        {123456.0, "123,456.00"}, {1e20, "1e+20"},
    };
    for (const auto& c : cases) EXPECT_EQ(texto_monto_leido(c.value), c.text) << c.value;
}

// Users run the program under es_VE, whose decimal mark is a comma: reading and writing must not
// follow the process locale.
TEST(LeerMontoTecleado, IgnoresTheProcessLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "es_VE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no locale with a comma decimal point installed";
    EXPECT_EQ(leer_monto_tecleado("1.234,56"), 1234.56);
    EXPECT_EQ(leer_monto_tecleado("1,234.56"), 1234.56);
    EXPECT_EQ(texto_monto_editable(4.125), "4,125");
    EXPECT_EQ(texto_monto_leido(1234.5), "1,234.50");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The Venezuelan way of showing amounts swaps the two marks everywhere fmt and the entries' echo
// write, and what is shown reads back in either format; the setting is put back after.
class FormatoVenezolano : public ::testing::Test {
protected:
    void SetUp() override { usar_formato_montos(FormatoMontos::Coma); }
    void TearDown() override { usar_formato_montos(FormatoMontos::Punto); }
};

TEST_F(FormatoVenezolano, ShowsPointsBetweenThousandsAndADecimalComma) {
    const struct {
        std::optional<double> value;
        const char* fmt;
        const char* leido;
    } cases[] = {
        {1234.56, "1.234,56", "1.234,56"},
        {0.0, "0,00", "0,00"},
        {std::nullopt, "0,00", nullptr},
        {-1234567.891, "-1.234.567,89", "-1.234.567,891"},
        {43.0, "43,00", "43,00"},
        {4.5, "4,50", "4,50"},
        {100000.0, "100.000,00", "100.000,00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt(c.value), c.fmt) << c.fmt;
        if (c.leido) {
            EXPECT_EQ(texto_monto_leido(*c.value), c.leido) << c.leido;
        }
    }
}

TEST_F(FormatoVenezolano, ShownAmountsReadBack) {
    for (double v : {0.0, 0.5, 43.0, 1234.56, -1234567.89, 1e12})
        EXPECT_EQ(leer_monto_mostrado(fmt(v)), v) << fmt(v);
    // Plain numbers read as they stand; a mark out of place is no amount.
    EXPECT_EQ(leer_monto_mostrado("1234.5"), 1234.5);
    EXPECT_EQ(leer_monto_mostrado("12"), 12.0);
    EXPECT_FALSE(leer_monto_mostrado("1.23,4"));
    EXPECT_FALSE(leer_monto_mostrado("x"));
    usar_formato_montos(FormatoMontos::Punto);
    EXPECT_EQ(leer_monto_mostrado("-1,234,567.89"), -1234567.89);
    EXPECT_FALSE(leer_monto_mostrado("1,23.4"));
}

TEST(FormatoMontosTexto, NamesTheTwoFormats) {
    for (const FormatoMontos f : {FormatoMontos::Punto, FormatoMontos::Coma})
        EXPECT_EQ(leer_formato_montos(texto_formato_montos(f)), f);
    EXPECT_EQ(texto_formato_montos(FormatoMontos::Coma), "1.234,56");
    EXPECT_FALSE(leer_formato_montos("1234.56"));
}

}  // namespace
}  // namespace quorvi
