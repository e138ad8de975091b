// The decree's concept codes in storage: the catalogue completed and three rows given SENIAT's
// meaning on start, the facts of each code and their edits, the fiscal year's first month and the
// beneficiaries' cumulative Tarifa N. 2 base.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "raw_sql.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using testing::BaseDirTest;
using testing::raw;
using testing::strings;

std::string one(const std::string& sql) {
    const auto rows = strings(sql);
    return rows.empty() ? std::string("<none>") : rows.front();
}

constexpr const char* kRow =
    "SELECT codigo || '|' || descripcion || '|' || porcentaje_pnr || '|' || porcentaje_pjd || '|' "
    "|| tiene_sustraendo FROM codigos_concepto WHERE codigo = ";

// A file as the first version of the program left it: the six tables, the catalogue's ten rows as
// its seed wrote them, and neither the facts nor the settings table.
void make_first_version_file() {
    init_db();
    SQLite::Database db = raw();
    db.exec(
        "DROP TABLE conceptos_decreto; DROP TABLE ajustes; DELETE FROM codigos_concepto WHERE "
        "codigo NOT IN ('001','002','003','004','005','022','046','053','055','066');"
        "UPDATE codigos_concepto SET descripcion = 'Comisiones Mercantiles (PNR)', "
        "porcentaje_pnr = 3, porcentaje_pjd = 0, tiene_sustraendo = 1 WHERE codigo = '022';"
        "UPDATE codigos_concepto SET descripcion = 'Arrendamiento Bienes Inmuebles (PNR)', "
        "porcentaje_pnr = 3, porcentaje_pjd = 0, tiene_sustraendo = 1 WHERE codigo = '046';"
        "UPDATE codigos_concepto SET descripcion = 'Compra bienes muebles (PJD)', "
        "porcentaje_pnr = 0, porcentaje_pjd = 1, tiene_sustraendo = 0 WHERE codigo = '066';");
}

class ConceptStore : public BaseDirTest {};

TEST_F(ConceptStore, FirstStartHoldsTheEightySixCodesWithTheirFacts) {
    init_db();
    EXPECT_EQ(one("SELECT COUNT(*) FROM codigos_concepto"), "86");
    EXPECT_EQ(one("SELECT COUNT(*) FROM conceptos_decreto"), "86");
    // The described seed's rows keep their values; the three SENIAT reads otherwise are corrected.
    EXPECT_EQ(one(std::string(kRow) + "'002'"),
              "002|Honorarios Prof. No Mercantiles (PNR)|3.0|5.0|1");
    EXPECT_EQ(one(std::string(kRow) + "'022'"),
              "022|Intereses de capitales tomados en prestamo e invertidos en la produccion de la "
              "renta (PNNR)|3.0|0.0|0");
    EXPECT_EQ(one(std::string(kRow) + "'046'"),
              "046|Premios de loterias y de hipodromos (PNNR)|3.0|0.0|0");
    EXPECT_EQ(one(std::string(kRow) + "'066'"),
              "066|Pagos de emisoras de tarjetas de credito o consumo por venta de bienes y "
              "servicios u otro concepto (PNNR)|0.0|1.0|0");
    // A new row: the rate in the column of its kind of person, the flag as the decree says.
    EXPECT_EQ(one(std::string(kRow) + "'057'"),
              "057|Arrendamiento de bienes inmuebles situados en el pais (pagos a los "
              "arrendadores, tambien por administradores) (PNR)|3.0|0.0|1");
    EXPECT_EQ(one(std::string(kRow) + "'084'"),
              "084|Publicidad y propaganda, y cesion o venta de espacios para tales fines "
              "(PJD)|0.0|5.0|0");
    EXPECT_EQ(
        strings("SELECT codigo FROM codigos_concepto WHERE tiene_sustraendo <> 0 ORDER BY "
                "codigo"),
        (std::vector<std::string>{"002", "006", "010", "012", "014", "018", "025", "049", "053",
                                  "057", "061", "071", "073", "075", "077", "079", "083"}));

    const auto rows = get_conceptos();
    ASSERT_EQ(rows.size(), 86u);
    const Record& c031 = rows[30];
    EXPECT_EQ(c031.get_text("codigo"), "031");
    EXPECT_EQ(c031.get_text("numeral"), "9.5");
    EXPECT_EQ(c031.get_text("tipo_persona"), "PJND");
    EXPECT_EQ(c031.at("base_pct"), Value(5.0));
    EXPECT_EQ(c031.at("base_alterna"), Value(10.0));
    EXPECT_EQ(c031.get_text("tarifa"), "2");
    EXPECT_EQ(c031.at("porcentaje"), Value());
    EXPECT_EQ(rows[23].at("porcentaje"), Value(4.95));  // 024
}

struct Edit {
    const char* name;
    const char* sql;  // what the user changed in one of the three rows
    const char* codigo;
    const char* kept;  // the row after the next start
};

void PrintTo(const Edit& e, std::ostream* os) { *os << e.name; }

class FirstVersionFile : public ConceptStore, public ::testing::WithParamInterface<Edit> {};

TEST_F(ConceptStore, AFirstVersionFileIsCompletedAndCorrectedOnItsNextStart) {
    make_first_version_file();
    const auto pid = get_or_create_periodo(2025, 3).get_int("id");
    const auto bid = get_or_create_beneficiario("V123456789", "ANA").get_int("id");
    insertar_retencion(pid, bid, "F", "C", "01/03/2025", "046", 1000, 3, 0, 107.5, "MANUAL");
    const auto lines = strings("SELECT * FROM retenciones");
    const auto config = strings("SELECT * FROM configuracion");

    init_db();
    EXPECT_EQ(one("SELECT COUNT(*) FROM codigos_concepto"), "86");
    EXPECT_EQ(one("SELECT COUNT(*) FROM conceptos_decreto"), "86");
    EXPECT_EQ(one(std::string(kRow) + "'046'"),
              "046|Premios de loterias y de hipodromos (PNNR)|3.0|0.0|0");
    EXPECT_EQ(one(std::string(kRow) + "'055'"), "055|Servicios contratados (PJD)|0.0|2.0|0");
    EXPECT_EQ(strings("SELECT * FROM retenciones"), lines);
    EXPECT_EQ(strings("SELECT * FROM configuracion"), config);
}

TEST_P(FirstVersionFile, ARowTheUserChangedIsLeftAlone) {
    const Edit& e = GetParam();
    make_first_version_file();
    raw().exec(e.sql);
    init_db();
    EXPECT_EQ(one(std::string(kRow) + "'" + e.codigo + "'"), e.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstVersionFile,
    ::testing::Values(Edit{"Description",
                           "UPDATE codigos_concepto SET descripcion = 'Alquiler' WHERE codigo = "
                           "'046'",
                           "046", "046|Alquiler|3.0|0.0|1"},
                      Edit{"Flag",
                           "UPDATE codigos_concepto SET tiene_sustraendo = 0 WHERE codigo = '022'",
                           "022", "022|Comisiones Mercantiles (PNR)|3.0|0.0|0"},
                      Edit{"Rate",
                           "UPDATE codigos_concepto SET porcentaje_pjd = 2 WHERE codigo = '066'",
                           "066", "066|Compra bienes muebles (PJD)|0.0|2.0|0"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ConceptStore, EditedFactsSurviveAStartAndAreRestoredOnRequest) {
    init_db();
    actualizar_concepto("55", 80, 3);
    actualizar_concepto("005", 95, 12);  // Tarifa N. 2 keeps no rate
    init_db();
    EXPECT_EQ(datos_codigo("055").base_pct, 80);
    EXPECT_EQ(datos_codigo("055").porcentaje, 3);
    EXPECT_EQ(one("SELECT porcentaje IS NULL FROM conceptos_decreto WHERE codigo = '005'"), "1");
    EXPECT_NE(one("SELECT modificado FROM conceptos_decreto WHERE codigo = '055'"), "");

    EXPECT_EQ(restaurar_conceptos_decreto(), 2);
    EXPECT_EQ(datos_codigo("055").base_pct, 100);
    EXPECT_EQ(datos_codigo("055").porcentaje, 2);
    EXPECT_EQ(datos_codigo("005").base_pct, 90);
    EXPECT_EQ(one("SELECT COUNT(*) FROM conceptos_decreto WHERE modificado IS NOT NULL"), "0");
    EXPECT_EQ(restaurar_conceptos_decreto(), 0);

    EXPECT_THROW(actualizar_concepto("055", 0, 2), std::invalid_argument);
    EXPECT_THROW(actualizar_concepto("055", 101, 2), std::invalid_argument);
    EXPECT_THROW(actualizar_concepto("055", 100, -1), std::invalid_argument);
    EXPECT_THROW(actualizar_concepto("999", 100, 2), std::runtime_error);
}

TEST_F(ConceptStore, FactsOfACodeForTheCalculation) {
    init_db();
    const DatosConcepto fees = datos_codigo("2");
    EXPECT_EQ(fees.base_pct, 100);
    EXPECT_EQ(fees.tarifa, Tarifa::Fija);
    EXPECT_EQ(fees.porcentaje, 3);
    EXPECT_TRUE(fees.sustraendo);
    EXPECT_EQ(datos_codigo("005").tarifa, Tarifa::Tarifa2);
    EXPECT_EQ(datos_codigo("005").base_pct, 90);
    // The flag is the catalogue's, as the user left it.
    raw().exec("UPDATE codigos_concepto SET tiene_sustraendo = 0 WHERE codigo = '002'");
    EXPECT_FALSE(datos_codigo("002").sustraendo);
    EXPECT_FALSE(datos_conceptos().at("002").sustraendo);
    // A code the catalogue lacks: its whole amount, no sustraendo.
    const DatosConcepto unknown = datos_codigo("999");
    EXPECT_EQ(unknown.base_pct, 100);
    EXPECT_EQ(unknown.tarifa, Tarifa::Fija);
    EXPECT_FALSE(unknown.sustraendo);
}

TEST_F(ConceptStore, FiscalYearStartsInTheMonthSet) {
    init_db();
    EXPECT_EQ(get_mes_inicio_ejercicio(), 1);
    set_mes_inicio_ejercicio(10);
    init_db();
    EXPECT_EQ(get_mes_inicio_ejercicio(), 10);
    EXPECT_THROW(set_mes_inicio_ejercicio(0), std::invalid_argument);
    EXPECT_THROW(set_mes_inicio_ejercicio(13), std::invalid_argument);
    raw().exec("UPDATE ajustes SET valor = 'x' WHERE clave = 'mes_inicio_ejercicio'");
    EXPECT_EQ(get_mes_inicio_ejercicio(), 1);

    struct Case {
        int anio, mes, inicio;
        std::int64_t desde, hasta;
    };
    for (const Case& c : {Case{2025, 3, 1, 202501, 202512}, Case{2025, 3, 4, 202404, 202503},
                          Case{2025, 4, 4, 202504, 202603}, Case{2025, 12, 12, 202512, 202611},
                          Case{2025, 11, 12, 202412, 202511}}) {
        SCOPED_TRACE(c.mes * 100 + c.inicio);
        EXPECT_EQ(ejercicio_de(c.anio, c.mes, c.inicio), std::make_pair(c.desde, c.hasta));
    }
}

// Lines of a beneficiary not domiciled (005, base 90 %) over two fiscal years starting in April,
// with lines of other codes and of another beneficiary that do not count.
TEST_F(ConceptStore, CumulativeTarifa2BaseOfTheFiscalYear) {
    init_db();
    set_mes_inicio_ejercicio(4);
    const auto acme = get_or_create_beneficiario("J000029610", "ACME", "PJND").get_int("id");
    const auto otro = get_or_create_beneficiario("J070133805", "OTRO", "PJND").get_int("id");
    const auto march = get_or_create_periodo(2025, 3).get_int("id");
    const auto april = get_or_create_periodo(2025, 4).get_int("id");
    const auto june = get_or_create_periodo(2025, 6).get_int("id");
    const auto may = get_or_create_periodo(2025, 5).get_int("id");  // created after June
    auto add = [](std::int64_t pid, std::int64_t bid, const char* cod, double monto) {
        insertar_retencion(pid, bid, "F", "C", "01/01/2025", cod, monto, 15, 0, 0, "MANUAL");
    };
    add(march, acme, "005", 1000);  // last fiscal year
    add(april, acme, "005", 10000);
    add(april, acme, "055", 5000);  // fixed rate: no part of the tariff
    add(april, otro, "056", 7000);
    add(june, acme, "060", 2000);
    add(june, acme, "5", 100);  // a code stored unpadded
    add(may, acme, "005", 20000);

    EXPECT_DOUBLE_EQ(acumulado_tarifa2(acme, april), 9000);
    EXPECT_DOUBLE_EQ(acumulado_tarifa2(acme, may), 9000 + 18000);
    EXPECT_DOUBLE_EQ(acumulado_tarifa2(acme, june), 9000 + 18000 + 2000 + 90);
    EXPECT_DOUBLE_EQ(acumulado_tarifa2(otro, june), 7000);
    EXPECT_DOUBLE_EQ(acumulado_tarifa2(acme, march), 900);

    const auto june_lines = get_retenciones_periodo(june);
    ASSERT_EQ(june_lines.size(), 2u);
    const auto first = june_lines[0].get_int("id"), second = june_lines[1].get_int("id");
    EXPECT_DOUBLE_EQ(acumulado_tarifa2(acme, june, second), 9000 + 18000 + 2000);
    EXPECT_EQ(acumulados_tarifa2_periodo(june),
              (std::unordered_map<std::int64_t, double>{{first, 27000}, {second, 29000}}));
    // The base share is the one stored now.
    actualizar_concepto("005", 50, std::nullopt);
    EXPECT_DOUBLE_EQ(acumulado_tarifa2(acme, june, first), 5000 + 10000);
}

}  // namespace
}  // namespace quorvi
