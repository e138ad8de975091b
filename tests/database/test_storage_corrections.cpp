// Corrections by hand and batches of lines on both back ends, through the free functions with the
// back end switched.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage_test.h"

namespace quorvi {
namespace {

using namespace testing;

using CorrectionsTest = StorageTest;

// Concept "002" at rate 3.0, with only the beneficiary, date and amount left to vary, so two calls
// with equal arguments describe the same line. The spaces around "F-7" are deliberate: the stored
// invoice number is expected without them.
LineaManual manual(std::int64_t bid, const std::string& fecha = "05/03/2026",
                   double monto = 100000) {
    return LineaManual{bid, " F-7 ", "C-7", fecha, "002", monto, 3.0};
}

// The message of the exception f throws; empty when it throws none.
template <class E, class F>
std::string failure(F&& f) {
    // Only E and types derived from it are caught. Any other exception leaves this helper and
    // fails the test, so each comparison of a message also checks the exception's type.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return {};
}

TEST_P(CorrectionsTest, ManualLinesAreAddedEditedAndDeleted) {
    const auto pid = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    // Works out the expected pair (amount withheld, sustraendo) from the tax unit in force at the
    // moment of the call, so its result may change once valor_ut does.
    auto withheld = [](const LineaManual& m) {
        return retencion_de_linea(m, valor_ut_vigente(), get_codigos_concepto());
    };
    const std::int64_t id = agregar_retencion_manual(pid, manual(ana));
    WithholdingRecord l = get_retencion(id);
    EXPECT_EQ(l.get_text("numero_factura"), "F-7");
    EXPECT_EQ(l.get_text("origen"), ORIGEN_MANUAL);
    const auto [ret, sust] = withheld(manual(ana));
    // Rules out a match between two zeros in the comparison that follows.
    EXPECT_GT(ret, 0);
    EXPECT_EQ(l.get_double("monto_retenido"), ret);
    EXPECT_EQ(l.get_double("sustraendo"), sust);
    EXPECT_EQ(l.get_int("seleccionado"), 1);
    EXPECT_EQ(l.get_text("rif"), "V1");
    EXPECT_EQ(l.get_text("nombre"), "ANA");

    // A new amount is worked out again; a new control number alone keeps the figures.
    editar_retencion(id, manual(ana, "06/03/2026", 200000));
    // Worked out before valor_ut is changed below; afterwards the helper would use the new unit.
    const double edited = withheld(manual(ana, "06/03/2026", 200000)).first;
    EXPECT_NE(edited, ret);
    EXPECT_EQ(get_retencion(id).get_double("monto_retenido"), edited);
    // The unit changes between the two edits so that an unwanted recalculation can show: the
    // second edit differs only in its control number and must keep the amount found under the
    // earlier unit.
    s().update_config({{"valor_ut", 99.0}});
    LineaManual same = manual(ana, "06/03/2026", 200000);
    same.numero_control = "C-8";
    editar_retencion(id, same);
    l = get_retencion(id);
    EXPECT_EQ(l.get_text("numero_control"), "C-8");
    EXPECT_EQ(l.get_double("monto_retenido"), edited);
    EXPECT_EQ(l.get_text("origen"), ORIGEN_MANUAL);

    // Refusals, before anything is written.
    EXPECT_EQ(failure<std::invalid_argument>(
                  [&] { agregar_retencion_manual(pid, manual(ana, "31/02/2026")); }),
              "Fecha invalida: '31/02/2026' (use DD/MM/YYYY)");
    // One period exists at this point, so pid + 9 names none.
    EXPECT_EQ(failure<std::runtime_error>([&] { agregar_retencion_manual(pid + 9, manual(ana)); }),
              "El periodo ya no existe");
    EXPECT_ANY_THROW(agregar_retencion_manual(pid, manual(ana + 9)));  // no such beneficiary
    EXPECT_EQ(failure<std::runtime_error>([&] { editar_retencion(id + 9, manual(ana)); }),
              "La linea ya no existe");
    // Still the single line added at the start: none of the refused calls left a row behind.
    EXPECT_EQ(s().get_retenciones_periodo(pid).size(), 1u);

    const std::int64_t other = agregar_retencion_manual(pid, manual(ana));
    // The result counts rows deleted, not ids given: the repeated id counts once and the unknown
    // 999 not at all, so three ids give 1.
    EXPECT_EQ(eliminar_retenciones({id, id, 999}), 1u);
    EXPECT_EQ(eliminar_retenciones({}), 0u);
    // A line that is gone reads as an empty record, not as an exception.
    EXPECT_TRUE(get_retencion(id).empty());
    EXPECT_FALSE(get_retencion(other).empty());
}

TEST_P(CorrectionsTest, BeneficiariesAndPeriodsAreCorrected) {
    const auto ana = benef("V1", "ANA");
    const auto luis = benef("V2", "LUIS");
    const auto pid = periodo(2026, 3);
    s().insertar_retenciones_batch({line(pid, ana, "01"), line(pid, ana, "02")});

    // The RIF is stored in capitals without its dashes, "v-12345678-9" becoming "V123456789", and
    // the name is trimmed and capitalised, the accented letter included.
    actualizar_beneficiario(ana, "v-12345678-9", "  ana maría ", "PJD", "EMPRESA");
    const auto found = s().find_beneficiario_by_rif("V123456789");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->get_int("id"), ana);
    EXPECT_EQ(found->get_text("nombre"), "ANA MARÍA");
    EXPECT_EQ(found->get_text("tipo_persona"), "PJD");
    EXPECT_EQ(found->get_text("updated_at"), "2026-03-15 10:00:00");
    // The RIF that ANA took above cannot go to LUIS as well; the message names its present holder.
    EXPECT_EQ(failure<std::runtime_error>(
                  [&] { actualizar_beneficiario(luis, "V123456789", "X", "PNR", "MEDICO"); }),
              "El RIF V123456789 ya pertenece a ANA MARÍA");
    // Nobody here holds this RIF, so the refusal comes from the missing id 99 and not from a
    // clash.
    EXPECT_EQ(failure<std::runtime_error>(
                  [&] { actualizar_beneficiario(99, "J000029610", "X", "PNR", "MEDICO"); }),
              "El beneficiario ya no existe");
    // Unacceptable input gives std::invalid_argument, while a clash or a missing row gives
    // std::runtime_error.
    EXPECT_THROW(actualizar_beneficiario(luis, "123", "X", "PNR", "MEDICO"), std::invalid_argument);
    EXPECT_THROW(actualizar_beneficiario(luis, "V2", " ", "PNR", "MEDICO"), std::invalid_argument);

    // Deactivating hides the beneficiary from the list but keeps the row and its lines: both of
    // ANA's lines are still counted afterwards.
    set_beneficiario_activo(ana, false);
    EXPECT_EQ(column(s().get_all_beneficiarios(), "rif"), (std::vector<std::string>{"V2"}));
    set_beneficiario_activo(ana, true);
    EXPECT_EQ(s().get_all_beneficiarios().size(), 2u);
    EXPECT_EQ(contar_retenciones_beneficiario(ana), 2);
    EXPECT_EQ(contar_retenciones_beneficiario(luis), 0);

    EXPECT_TRUE(get_periodo(pid + 9).empty());
    EXPECT_FALSE(es_declarado(get_periodo(pid)));
    marcar_declarado(pid);
    const PeriodRecord p = get_periodo(pid);
    EXPECT_TRUE(es_declarado(p));
    EXPECT_EQ(p.get_text("fecha_declaracion"), "2026-03-15 10:00:00");
    // Reading one period and listing them all must yield the same fields and values; at(0) is the
    // only period created here.
    EXPECT_EQ(entries(p), entries(s().get_all_periodos().at(0)));
}

TEST_P(CorrectionsTest, DeletedLinesComeBackWholeOrNotAtAll) {
    const auto pid = periodo(2026, 3);
    const auto other = periodo(2026, 4);
    const auto ana = benef("V1", "ANA");
    // The lines get ids 1 to 4 in the order given; the rest of the test names them by those
    // numbers.
    s().insertar_retenciones_batch(
        {line(pid, ana, "01"), line(pid, ana, "02"), line(pid, ana, "03"), line(other, ana, "04")});
    s().toggle_seleccion(3, false);
    const std::vector<WithholdingRecord> before = s().get_retenciones_periodo(pid);

    // The removed lines come back as whole records in id order, whatever the order asked: {3, 1,
    // 3, 99} yields 1 and 3, with the duplicate and the unknown id ignored.
    const std::vector<WithholdingRecord> gone = quitar_retenciones({3, 1, 3, 99});
    EXPECT_EQ(column(gone, "id"), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(gone[1].get_int("seleccionado"), 0);
    EXPECT_EQ(column(s().get_retenciones_periodo(pid), "id"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(reponer_retenciones(gone), 2u);
    const std::vector<WithholdingRecord> back = s().get_retenciones_periodo(pid);
    ASSERT_EQ(back.size(), before.size());
    // Compares every field, ids included, and the order of the listing.
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(entries(back[i]), entries(before[i]));

    // Line 3 is there again: neither it nor line 1 comes back.
    std::vector<WithholdingRecord> both = quitar_retenciones({1});
    both.push_back(gone[1]);
    const std::string refused = failure<std::runtime_error>([&] { reponer_retenciones(both); });
    // Only the start of the message is compared; the text after it is left open.
    EXPECT_EQ(refused.rfind("No se pudieron reponer las lineas eliminadas: ", 0), 0u) << refused;
    EXPECT_EQ(column(s().get_retenciones_periodo(pid), "id"), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(reponer_retenciones({}), 0u);

    const std::vector<WithholdingRecord> period = quitar_retenciones_periodo(pid);
    EXPECT_EQ(column(period, "id"), (std::vector<std::string>{"2", "3"}));
    EXPECT_TRUE(s().get_retenciones_periodo(pid).empty());
    EXPECT_EQ(s().get_retenciones_periodo(other).size(), 1u);

    // Sets the flag to the given value rather than flipping it, and passes over the unknown id 99.
    seleccionar_retenciones({4, 99}, false);
    EXPECT_EQ(column(s().get_retenciones_periodo(other), "seleccionado"),
              (std::vector<std::string>{"0"}));
    seleccionar_retenciones({4}, true);
    EXPECT_EQ(s().get_retenciones_periodo(other, true).size(), 1u);
}

STORAGE_BACK_ENDS(CorrectionsTest);

}  // namespace
}  // namespace quorvi
