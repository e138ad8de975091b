// Corrections by hand: lines added, edited and deleted with their withholding worked out by
// storage, beneficiaries edited and deactivated, declared periods, and totals of the selected
// lines.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using testing::BaseDirTest;
using testing::make_tm;

class Corrections : public BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        pid = get_or_create_periodo(2026, 3, 43.0).get_int("id");
        ana = get_or_create_beneficiario("V123456789", "ANA").get_int("id");
        luis = get_or_create_beneficiario("V987654321", "LUIS").get_int("id");
    }
    LineaManual typed(double monto = 10000, const std::string& cod = "002", double pct = 3) const {
        return LineaManual{ana, "F-9", "C-9", "05/03/2026", cod, monto, pct};
    }
    std::int64_t pid = 0, ana = 0, luis = 0;
};

// --- Lines ---------------------------------------------------------------------------------------

struct WithholdingCase {
    const char* name;
    double valor_ut;  // of the configuration
    std::string codigo;
    double monto, pct;
    double retenido, sustraendo;
};

void PrintTo(const WithholdingCase& c, std::ostream* os) { *os << c.name; }

class ManualWithholding : public Corrections,
                          public ::testing::WithParamInterface<WithholdingCase> {};

// The configured tax unit, as an import would use now, and the catalogue's flag of the code
// decide, whatever tax unit the period keeps.
TEST_P(ManualWithholding, IsWorkedOutFromTheConfiguredTaxUnitAndTheCodesFlag) {
    const auto& c = GetParam();
    update_config({{"valor_ut", c.valor_ut}});
    const auto p = get_or_create_periodo(2027, 1, 999.0).get_int("id");
    LineaManual l = typed(c.monto, c.codigo, c.pct);
    const auto rid = agregar_retencion_manual(p, l);
    const WithholdingRecord r = get_retencion(rid);
    EXPECT_DOUBLE_EQ(r.get_double("monto_retenido"), c.retenido);
    EXPECT_DOUBLE_EQ(r.get_double("sustraendo"), c.sustraendo);
    EXPECT_EQ(r.get_text("origen"), "MANUAL");
    EXPECT_EQ(r.get_int("seleccionado"), 1);
    EXPECT_EQ(r.get_text("rif"), "V123456789");

    // The preview the dialog shows is the stored result.
    const auto [ret, sust] = retencion_de_linea(l, c.valor_ut, get_codigos_concepto());
    EXPECT_DOUBLE_EQ(ret, c.retenido);
    EXPECT_DOUBLE_EQ(sust, c.sustraendo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManualWithholding,
    ::testing::Values(WithholdingCase{"SustraendoCode", 43, "002", 10000, 3, 192.50, 107.50},
                      WithholdingCase{"ShortCodeIsPadded", 43, "2", 10000, 3, 192.50, 107.50},
                      WithholdingCase{"BelowTheMinimum", 43, "002", 3000, 3, 0, 107.50},
                      WithholdingCase{"OtherTaxUnit", 12, "002", 1500, 3, 15.00, 30.00},
                      WithholdingCase{"NoSustraendo", 43, "055", 1234.56, 2, 24.69, 0},
                      WithholdingCase{"CodeNotInCatalogue", 43, "999", 10000, 3, 300, 0}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Corrections, EditingALineRecomputesItAndKeepsItsPeriodOriginAndTick) {
    insertar_retencion(pid, ana, "F-1", "C-1", "01/03/2026", "055", 1000, 2, 20, 0,
                       "IMPORTADO_EMPRESAS");
    const auto rid = get_retenciones_periodo(pid).at(0).get_int("id");
    toggle_seleccion(rid, false);

    LineaManual l{luis, " F-2 ", "C-2", "02/03/2026", "002", 10000, 3};
    editar_retencion(rid, l);
    const WithholdingRecord r = get_retencion(rid);
    EXPECT_EQ(r.get_text("nombre"), "LUIS");
    EXPECT_EQ(r.get_text("numero_factura"), "F-2");
    EXPECT_EQ(r.get_text("fecha_operacion"), "02/03/2026");
    EXPECT_DOUBLE_EQ(r.get_double("monto_retenido"), 192.50);
    EXPECT_DOUBLE_EQ(r.get_double("sustraendo"), 107.50);
    EXPECT_EQ(r.get_text("origen"), "IMPORTADO_EMPRESAS");
    EXPECT_EQ(r.get_int("seleccionado"), 0);
    EXPECT_EQ(r.get_int("periodo_id"), pid);

    EXPECT_THROW(editar_retencion(rid + 100, l), std::runtime_error);
}

// A line imported at a configured tax unit other than its period's, and corrected after the
// configured one changed again: an edit that keeps the amount, the code and the rate keeps the
// withholding stored; one that changes any of them works it out again with the configured tax
// unit, as an import now would, never with the period's.
TEST_F(Corrections, AnEditRecomputesOnlyWhenTheAmountCodeOrRateChange) {
    struct Case {
        const char* name;
        void (*edit)(LineaManual&);
        double retenido, sustraendo;
    };
    const Case cases[] = {
        {"control", [](LineaManual& l) { l.numero_control = "C-2"; }, 50.00, 250.00},
        {"invoice, date and beneficiary",
         [](LineaManual& l) {
             l.numero_factura = "F-2";
             l.fecha_operacion = "09/03/2026";
             l.beneficiario_id = 2;
         },
         50.00, 250.00},
        {"code written short", [](LineaManual& l) { l.codigo_concepto = " 2 "; }, 50.00, 250.00},
        // Tax unit 90: minimum 7,500, sustraendo 225.00 at 3 %, 300.00 at 4 %.
        {"amount", [](LineaManual& l) { l.monto_operacion = 12000; }, 135.00, 225.00},
        {"code", [](LineaManual& l) { l.codigo_concepto = "055"; }, 300.00, 0},
        {"rate", [](LineaManual& l) { l.porcentaje_retencion = 4; }, 100.00, 300.00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As imported with the configured tax unit at 100 (the period keeps 43): 10,000 at 3 %
        // with the sustraendo.
        insertar_retencion(pid, ana, "F-1", "C-1", "01/03/2026", "002", 10000, 3, 50.00, 250.00,
                           "IMPORTADO_MEDICOS");
        const auto rid = get_retenciones_periodo(pid).back().get_int("id");
        update_config({{"valor_ut", 90.0}});
        LineaManual l{ana, "F-1", "C-1", "01/03/2026", "002", 10000, 3};
        c.edit(l);
        // What the dialog shows before the edit is stored: the figures and the tax unit used.
        const WithholdingRecord before = get_retencion(rid);
        const RetencionCorregida shown =
            retencion_corregida(l, &before, valor_ut_vigente(), get_codigos_concepto());
        editar_retencion(rid, l);
        const WithholdingRecord r = get_retencion(rid);
        EXPECT_DOUBLE_EQ(r.get_double("monto_retenido"), c.retenido);
        EXPECT_DOUBLE_EQ(r.get_double("sustraendo"), c.sustraendo);
        EXPECT_DOUBLE_EQ(shown.retenido, c.retenido);
        EXPECT_DOUBLE_EQ(shown.sustraendo, c.sustraendo);
        const bool kept = c.retenido == 50.00 && c.sustraendo == 250.00;
        EXPECT_EQ(shown.valor_ut, kept ? std::nullopt : std::optional<double>(90.0));
        eliminar_retenciones({rid});
    }
}

struct RefusedLine {
    const char* name;
    void (*spoil)(LineaManual&);
    const char* message;  // start of the message
};

void PrintTo(const RefusedLine& c, std::ostream* os) { *os << c.name; }

class LineRefused : public Corrections, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(LineRefused, StoresNothingAndEditsNothing) {
    const auto rid = agregar_retencion_manual(pid, typed());
    LineaManual l = typed(5000);
    GetParam().spoil(l);
    for (int edit = 0; edit < 2; ++edit) {
        try {
            if (edit)
                editar_retencion(rid, l);
            else
                agregar_retencion_manual(pid, l);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
        }
    }
    const auto lines = get_retenciones_periodo(pid);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].get_double("monto_operacion"), 10000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRefused,
    ::testing::Values(
        RefusedLine{"DayTheMonthLacks", [](LineaManual& l) { l.fecha_operacion = "31/02/2026"; },
                    "Fecha invalida"},
        RefusedLine{"YearFirst", [](LineaManual& l) { l.fecha_operacion = "2026-03-05"; },
                    "Fecha invalida"},
        RefusedLine{"NegativeAmount", [](LineaManual& l) { l.monto_operacion = -1; },
                    "Monto invalido"},
        RefusedLine{
            "InfiniteAmount",
            [](LineaManual& l) { l.monto_operacion = std::numeric_limits<double>::infinity(); },
            "Monto invalido"},
        RefusedLine{"RateAboveAHundred", [](LineaManual& l) { l.porcentaje_retencion = 101; },
                    "Porcentaje invalido"},
        RefusedLine{"BlankInvoice", [](LineaManual& l) { l.numero_factura = "  "; },
                    "Factura requerida"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Corrections, AMissingBeneficiaryOrPeriodIsRefused) {
    LineaManual l = typed();
    l.beneficiario_id = 12345;
    EXPECT_THROW(agregar_retencion_manual(pid, l), SQLite::Exception);
    EXPECT_THROW(agregar_retencion_manual(pid + 100, typed()), std::runtime_error);
    EXPECT_TRUE(get_retenciones_periodo(pid).empty());
}

TEST_F(Corrections, DeletingLinesTakesOnlyTheGivenOnesAndCountsThoseThatExisted) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(agregar_retencion_manual(pid, typed(1000 + i)));
    EXPECT_EQ(eliminar_retenciones({ids[1], ids[3], 9999}), 2u);
    const auto left = get_retenciones_periodo(pid);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].get_int("id"), ids[0]);
    EXPECT_EQ(left[1].get_int("id"), ids[2]);
    EXPECT_EQ(eliminar_retenciones({}), 0u);
}

// --- Totals of the selected lines ----------------------------------------------------------------

TEST_F(Corrections, SummariesOfTheSelectedLinesLeaveTheUntickedOnesOut) {
    const auto a = agregar_retencion_manual(pid, typed(10000));  // 192.50
    agregar_retencion_manual(pid, LineaManual{luis, "F", "C", "01/03/2026", "055", 500, 2});
    const auto c = agregar_retencion_manual(
        pid, LineaManual{luis, "G", "C", "02/03/2026", "055", 1000, 2});  // 20.00
    toggle_seleccion(a, false);
    toggle_seleccion(c, false);

    const PeriodSummary all = get_resumen_periodo(pid);
    const PeriodSummary sel = get_resumen_periodo(pid, true);
    EXPECT_EQ(all.get_int("total_reg"), 3);
    EXPECT_DOUBLE_EQ(all.get_double("total_ret"), 222.50);
    EXPECT_EQ(sel.get_int("total_reg"), 1);
    EXPECT_DOUBLE_EQ(sel.get_double("total_monto"), 500);
    EXPECT_DOUBLE_EQ(sel.get_double("total_ret"), 10);
    EXPECT_EQ(sel.get_int("total_benef"), 1);

    const auto codes = get_resumen_por_concepto(pid, true);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].get_text("codigo_concepto"), "055");
    EXPECT_EQ(codes[0].get_int("cantidad"), 1);
    const auto benefs = get_resumen_por_beneficiario(pid, true);
    ASSERT_EQ(benefs.size(), 1u);
    EXPECT_EQ(benefs[0].get_text("nombre"), "LUIS");
    EXPECT_DOUBLE_EQ(benefs[0].get_double("total_monto"), 500);
    EXPECT_EQ(get_resumen_por_concepto(pid).size(), 2u);

    seleccionar_todos(pid, false);
    const PeriodSummary none = get_resumen_periodo(pid, true);
    EXPECT_EQ(none.get_int("total_reg"), 0);
    EXPECT_DOUBLE_EQ(none.get_double("total_monto"), 0);
}

// --- Beneficiaries -------------------------------------------------------------------------------

TEST_F(Corrections, ABeneficiaryIsEditedWithItsRifNormalised) {
    actualizar_beneficiario(ana, " v-11122233-3 ", " ana maria ", "PJD", "EMPRESA");
    const auto b = find_beneficiario_by_rif("V111222333");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get_int("id"), ana);
    EXPECT_EQ(b->get_text("nombre"), "ANA MARIA");
    EXPECT_EQ(b->get_text("tipo_persona"), "PJD");
    EXPECT_EQ(b->get_text("categoria"), "EMPRESA");
    EXPECT_FALSE(b->is_null("updated_at"));
    actualizar_beneficiario(ana, "V111222333", "ANA", "PJD", "EMPRESA");  // its own RIF again
    EXPECT_EQ(find_beneficiario_by_rif("V111222333")->get_text("nombre"), "ANA");
}

TEST_F(Corrections, EditsThatWouldBreakABeneficiaryAreRefused) {
    EXPECT_THROW(actualizar_beneficiario(ana, "V987654321", "ANA", "PNR", "MEDICO"),
                 std::runtime_error);  // LUIS holds it
    EXPECT_THROW(actualizar_beneficiario(ana, "X1", "ANA", "PNR", "MEDICO"), std::invalid_argument);
    EXPECT_THROW(actualizar_beneficiario(ana, "V123456789", "  ", "PNR", "MEDICO"),
                 std::invalid_argument);
    EXPECT_THROW(actualizar_beneficiario(9999, "V111111111", "X", "PNR", "MEDICO"),
                 std::runtime_error);
    const auto b = find_beneficiario_by_rif("V123456789");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get_int("id"), ana);
    EXPECT_EQ(b->get_text("nombre"), "ANA");
}

TEST_F(Corrections, ADeactivatedBeneficiaryLeavesTheActiveListAndKeepsItsLines) {
    agregar_retencion_manual(pid, typed());
    set_beneficiario_activo(ana, false);
    EXPECT_EQ(get_all_beneficiarios(true).size(), 1u);
    EXPECT_EQ(get_all_beneficiarios(false).size(), 2u);
    EXPECT_EQ(contar_retenciones_beneficiario(ana), 1);
    EXPECT_EQ(get_retenciones_periodo(pid).at(0).get_text("nombre"), "ANA");
    set_beneficiario_activo(ana, true);
    EXPECT_EQ(get_all_beneficiarios(true).size(), 2u);
}

// --- Declared periods ----------------------------------------------------------------------------

TEST_F(Corrections, MarkingAPeriodDeclaredStoresItsStateAndTime) {
    EXPECT_FALSE(es_declarado(get_periodo(pid)));
    set_clock([] { return make_tm(2026, 4, 2, 10, 30, 0); });
    marcar_declarado(pid);
    const PeriodRecord p = get_periodo(pid);
    EXPECT_TRUE(es_declarado(p));
    EXPECT_EQ(p.get_text("fecha_declaracion"), "2026-04-02 10:30:00");
    EXPECT_TRUE(get_periodo(pid + 100).empty());
}

}  // namespace
}  // namespace quorvi
