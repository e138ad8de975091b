// The concept codes, the fiscal year's start and the Tarifa N. 2 base of a fiscal year on both
// back ends, through the free functions with the back end switched.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage_test.h"

namespace quorvi {
namespace {

using namespace testing;

using ConceptsTest = StorageTest;

TEST_P(ConceptsTest, FactsAreEditedAndRestoredToTheDecree) {
    const std::vector<Record> seed = get_conceptos();
    const std::vector<std::string> codes = column(seed, "codigo");
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_EQ(datos_codigo("5").tarifa, Tarifa::Tarifa2);
    EXPECT_EQ(datos_codigo("999").base_pct, 100);

    actualizar_concepto("2", 50, 4.5);
    actualizar_concepto("005", 80, 9.0);  // Tarifa N. 2 keeps no rate
    const auto by_code = conceptos_por_codigo();
    EXPECT_EQ(by_code.at("002").get_double("base_pct"), 50);
    EXPECT_EQ(by_code.at("002").get_double("porcentaje"), 4.5);
    EXPECT_EQ(by_code.at("002").get_text("modificado"), "2026-03-15 10:00:00");
    EXPECT_TRUE(by_code.at("005").is_null("porcentaje"));
    EXPECT_EQ(datos_conceptos().at("005").base_pct, 80);

    EXPECT_THROW(actualizar_concepto("002", 0, 1.0), std::invalid_argument);
    EXPECT_THROW(actualizar_concepto("002", 50, 101.0), std::invalid_argument);
    try {
        actualizar_concepto("999", 50, 1.0);
        ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "El codigo 999 no tiene datos");
    }
    EXPECT_EQ(restaurar_conceptos_decreto(), 2);
    EXPECT_EQ(restaurar_conceptos_decreto(), 0);
    const std::vector<Record> restored = get_conceptos();
    ASSERT_EQ(restored.size(), seed.size());
    for (std::size_t i = 0; i < seed.size(); ++i) EXPECT_EQ(entries(restored[i]), entries(seed[i]));
}

TEST_P(ConceptsTest, SustraendoFlagOfACodeWrittenAnyway) {
    struct Case {
        Value codigo;
        bool sustraendo;
    };
    const Case cases[] = {{std::string("002"), true},
                          {std::string("2"), true},
                          {std::int64_t{2}, true},
                          {std::string("055"), false},
                          {2.0, false},  // "2.0" is no code
                          {std::string("999"), false}};
    for (const Case& c : cases)
        EXPECT_EQ(codigo_tiene_sustraendo(c.codigo), c.sustraendo) << value_text(c.codigo);
}

// The figures of the base are the file's own test's (test_concepts) and the server's comparison
// with the file (test_pg_storage_areas); here the setting they depend on and a missing period.
TEST_P(ConceptsTest, FiscalYearStartAndAMissingPeriod) {
    EXPECT_EQ(get_mes_inicio_ejercicio(), 1);
    EXPECT_THROW(set_mes_inicio_ejercicio(13), std::invalid_argument);
    EXPECT_THROW(set_mes_inicio_ejercicio(0), std::invalid_argument);
    set_mes_inicio_ejercicio(4);
    set_mes_inicio_ejercicio(10);
    EXPECT_EQ(get_mes_inicio_ejercicio(), 10);
    const auto acme = benef("V1", "ACME");
    EXPECT_EQ(acumulado_tarifa2(acme, 99), 0);
    EXPECT_TRUE(acumulados_tarifa2_periodo(99).empty());
}

STORAGE_BACK_ENDS(ConceptsTest);

}  // namespace
}  // namespace quorvi
