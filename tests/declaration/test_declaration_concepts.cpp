// The declaration of lines of any concept code: the base the rate applies to as MontoOperacion,
// and a Tarifa N. 2 payment that crosses a band declared once per band, compared byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/database.h"
#include "declaration/declaration.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;

std::string detalle(const char* rif, const char* factura, const char* codigo, const char* monto,
                    const char* pct) {
    return std::string("<DetalleRetencion>\r\n<RifRetenido>") + rif + "</RifRetenido>\r\n" +
           "<NumeroFactura>" + factura + "</NumeroFactura>\r\n<NumeroControl>C-" + factura +
           "</NumeroControl>\r\n<FechaOperacion>05/03/2025</FechaOperacion>\r\n<CodigoConcepto>" +
           codigo + "</CodigoConcepto>\r\n<MontoOperacion>" + monto +
           "</MontoOperacion>\r\n<PorcentajeRetencion>" + pct +
           "</PorcentajeRetencion>\r\n</DetalleRetencion>\r\n";
}

class DeclarationOfConcepts : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        update_config({{"rif_agente", Value(std::string("J000029610"))}, {"valor_ut", 43.0}});
        pid = get_or_create_periodo(2025, 3).get_int("id");
        const auto january = get_or_create_periodo(2025, 1).get_int("id");
        doctor = get_or_create_beneficiario("V123456781", "ANA").get_int("id");
        abroad = get_or_create_beneficiario("P000000014", "LEE").get_int("id");
        firm = get_or_create_beneficiario("J070133805", "FOREIGN CO").get_int("id");
        // 80,000 of Tarifa N. 2 base paid to the firm earlier in the year.
        add(january, firm, "0", "060", 80000, 0, "05/01/2025");
    }
    std::int64_t add(std::int64_t periodo, std::int64_t bid, const char* factura, const char* cod,
                     double monto, double pct, const char* fecha = "05/03/2025") {
        return agregar_retencion_manual(
            periodo,
            LineaManual{bid, factura, std::string("C-") + factura, fecha, cod, monto, pct});
    }
    std::string declare() {
        const auto lineas = get_retenciones_periodo(pid, true);
        const Declaracion d =
            construir_declaracion("J000029610", "202503", lineas, porciones_del_periodo(pid));
        escribir_declaracion(d, pid, "202503", (base() / "out").string());
        std::ifstream in(base() / "out" / "XML_relacionRetencionesISLR_202503.xml",
                         std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::int64_t pid = 0, doctor = 0, abroad = 0, firm = 0;
};

TEST_F(DeclarationOfConcepts, DeclaresTheBaseAndOneDetailPerTarifa2Band) {
    add(pid, doctor, "1", "002", 10000, 3);
    add(pid, abroad, "2", "003", 10000, 34);  // base 90 %
    // Base 18,000 after 80,000: 6,000 up to 2000 UT (86,000) at 15 %, 12,000 above at 22 %.
    const auto t2 = add(pid, firm, "3", "005", 20000, 0);
    add(pid, firm, "4", "055", 1234.56, 2);

    const WithholdingRecord stored = get_retencion(t2);
    EXPECT_DOUBLE_EQ(stored.get_double("monto_retenido"), 900 + 2640);
    EXPECT_DOUBLE_EQ(stored.get_double("porcentaje_retencion"), 22);

    const std::string expected =
        std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n") +
        "<RelacionRetencionesISLR RifAgente=\"J000029610\" Periodo=\"202503\">\r\n" +
        detalle("V123456781", "1", "002", "10000", "3") +
        detalle("P000000014", "2", "003", "9000", "34") +
        detalle("J070133805", "3", "005", "6000", "15") +
        detalle("J070133805", "3", "005", "12000", "22") +
        detalle("J070133805", "4", "055", "1234.56", "2") + "</RelacionRetencionesISLR>\r\n";
    EXPECT_EQ(declare(), expected);
    // The history counts lines and gross amounts, as before.
    const auto history = get_historial_xml();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].get_int("total_registros"), 4);
    EXPECT_DOUBLE_EQ(history[0].get_double("total_monto_operacion"), 41234.56);
}

TEST_F(DeclarationOfConcepts, AFiscalYearStartingLaterLeavesEarlierPaymentsOut) {
    set_mes_inicio_ejercicio(3);
    const auto t2 = add(pid, firm, "3", "005", 20000, 0);
    EXPECT_DOUBLE_EQ(get_retencion(t2).get_double("monto_retenido"), 2700);
    EXPECT_NE(declare().find(detalle("J070133805", "3", "005", "18000", "15")), std::string::npos);
}

TEST_F(DeclarationOfConcepts, EditingALineCountsOnlyTheLinesStoredBeforeIt) {
    const auto first = add(pid, firm, "3", "056", 5000, 0);   // 80,000 -> 85,000 at 15 %
    const auto second = add(pid, firm, "4", "056", 2000, 0);  // 85,000 -> 87,000 crosses
    EXPECT_DOUBLE_EQ(get_retencion(first).get_double("monto_retenido"), 750);
    EXPECT_DOUBLE_EQ(get_retencion(second).get_double("monto_retenido"), 150 + 220);
    // The first line grows to 6,000: the second now starts at 86,000, all of it at 22 %.
    editar_retencion(first, LineaManual{firm, "3", "C-3", "05/03/2025", "056", 6000, 0});
    editar_retencion(second, LineaManual{firm, "4", "C-4", "05/03/2025", "056", 2000, 0});
    EXPECT_DOUBLE_EQ(get_retencion(first).get_double("monto_retenido"), 900);
    EXPECT_DOUBLE_EQ(get_retencion(second).get_double("monto_retenido"), 440);
    const std::string xml = declare();
    EXPECT_NE(xml.find(detalle("J070133805", "3", "056", "6000", "15")), std::string::npos);
    EXPECT_NE(xml.find(detalle("J070133805", "4", "056", "2000", "22")), std::string::npos);
}

TEST_F(DeclarationOfConcepts, WarnsOfPersonTypesAndCheckDigitsEachOnce) {
    const auto wrong = get_or_create_beneficiario("V123456789", "LUIS").get_int("id");
    add(pid, doctor, "1", "046", 1000, 16);  // a lottery prize (PNNR) to a resident
    add(pid, doctor, "2", "046", 2000, 16);
    add(pid, wrong, "3", "002", 1000, 3);
    add(pid, wrong, "4", "002", 1000, 3);
    add(pid, firm, "5", "005", 1000, 0);  // the firm was stored as PNR: PJND code
    const AvisosDeclaracion a =
        avisos_declaracion("J000029611", listar_retenciones_periodo(pid, true));
    EXPECT_EQ(a.tipos,
              (std::vector<std::string>{
                  "El codigo 046 es Premios de loterias y de hipodromos (PNNR); el beneficiario "
                  "V123456781 es PNR",
                  "El codigo 005 es Honorarios Prof. No Mercantiles (PJND); el beneficiario "
                  "J070133805 es PNR"}));
    EXPECT_EQ(a.rifs,
              (std::vector<std::string>{
                  "El digito verificador del RIF J000029611 no corresponde (se esperaba 0)",
                  "El digito verificador del RIF V123456789 no corresponde (se esperaba 1)"}));
}

}  // namespace
}  // namespace quorvi
