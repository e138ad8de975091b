// The register of issued vouchers: numbers consecutive per agent and year and never given twice,
// the same number for the same voucher handed out again, a new one naming the replaced voucher for
// a changed one; and the agent's settings kept beside the configuration.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "temp_base_dir.h"

namespace quorvi::testing {
namespace {

class VoucherRegister : public BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        at(2025, 4, 10);
    }
    static void at(int y, int m, int d) {
        set_clock([y, m, d] { return fixed_day(y, m, d); });
    }
    static VoucherToIssue voucher(const std::string& periodo, std::int64_t benef,
                                  const std::string& huella = "h",
                                  const std::string& agente = "J301234567") {
        VoucherToIssue v;
        v.agente_rif = agente;
        v.periodo = periodo;
        v.beneficiario_id = benef;
        v.beneficiario_rif = "V" + std::to_string(100000000 + benef);
        v.beneficiario_nombre = "BENEFICIARIO " + std::to_string(benef);
        v.lineas = {benef * 10, benef * 10 + 1};
        v.huella = huella;
        v.total_monto = 1000;
        v.total_retenido = 30;
        return v;
    }
    static std::vector<std::string> numbers(const std::vector<IssuedVoucher>& issued) {
        std::vector<std::string> out;
        for (const auto& i : issued) out.push_back(i.numero);
        return out;
    }
};

TEST_F(VoucherRegister, NumbersAreConsecutivePerAgentAndYearAndRestartEachYear) {
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202503", 1), voucher("202503", 2)})),
              (std::vector<std::string>{"2025-000001", "2025-000002"}));
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202504", 1)})),
              (std::vector<std::string>{"2025-000003"}));
    // A new year starts again at 1; the year is the period's, whenever it is issued.
    at(2026, 1, 15);
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202601", 1), voucher("202512", 2)})),
              (std::vector<std::string>{"2026-000001", "2025-000004"}));
    // Another agent has numbers of its own.
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202503", 1, "h", "J999999999")})),
              (std::vector<std::string>{"2025-000001"}));

    const auto reg = get_comprobantes_emitidos();
    ASSERT_EQ(reg.size(), 6u);
    const Record& first = reg.back();  // newest first
    EXPECT_EQ(first.get_text("numero"), "2025-000001");
    EXPECT_EQ(first.get_text("fecha_emision"), "2025-04-10 10:00:00");
    EXPECT_EQ(first.get_text("periodo"), "202503");
    EXPECT_EQ(first.get_int("beneficiario_id"), 1);
    EXPECT_EQ(first.get_text("beneficiario_rif"), "V100000001");
    EXPECT_EQ(first.get_text("lineas"), "10,11");
    EXPECT_EQ(first.get_int("cantidad_lineas"), 2);
    EXPECT_TRUE(first.is_null("sustituye"));
    EXPECT_TRUE(first.is_null("sustituido_por"));
    EXPECT_EQ(numero_comprobante(2025, 1234567), "2025-1234567");
}

// The same voucher handed out again keeps its number and first issue date; a changed one gets the
// next number and names the one it replaces, which the register shows as replaced.
TEST_F(VoucherRegister, ReprintKeepsTheNumberAChangeGetsANewOneNamingTheOld) {
    const auto first = emitir_comprobantes({voucher("202503", 1, "a"), voucher("202503", 2, "b")});
    EXPECT_TRUE(first[0].nuevo);
    at(2025, 5, 2);
    const auto again = emitir_comprobantes({voucher("202503", 1, "a"), voucher("202503", 2, "b")});
    EXPECT_EQ(numbers(again), numbers(first));
    EXPECT_FALSE(again[0].nuevo);
    EXPECT_EQ(again[0].fecha_emision, "2025-04-10 10:00:00");
    EXPECT_TRUE(again[0].sustituye.empty());
    EXPECT_EQ(get_comprobantes_emitidos().size(), 2u);

    const auto changed = emitir_comprobantes({voucher("202503", 1, "a2")});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed[0].nuevo);
    EXPECT_EQ(changed[0].numero, "2025-000003");
    EXPECT_EQ(changed[0].sustituye, "2025-000001");
    EXPECT_EQ(changed[0].fecha_emision, "2025-05-02 10:00:00");
    // The changed voucher is now the one that stands: printing it again gives its number, and
    // going back to the first content is a change again.
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202503", 1, "a2")})),
              (std::vector<std::string>{"2025-000003"}));
    const auto back = emitir_comprobantes({voucher("202503", 1, "a")});
    EXPECT_EQ(back[0].numero, "2025-000004");
    EXPECT_EQ(back[0].sustituye, "2025-000003");

    const auto reg = get_comprobantes_emitidos();
    ASSERT_EQ(reg.size(), 4u);
    EXPECT_EQ(reg[0].get_text("numero"), "2025-000004");
    EXPECT_TRUE(reg[0].is_null("sustituido_por"));
    EXPECT_EQ(reg[1].get_text("sustituido_por"), "2025-000004");
    EXPECT_EQ(reg[3].get_text("numero"), "2025-000001");
    EXPECT_EQ(reg[3].get_text("sustituido_por"), "2025-000003");
    EXPECT_TRUE(reg[2].is_null("sustituido_por"));  // beneficiary 2's voucher stands
}

// A number once given is never given again, even when its voucher's row is deleted, or the whole
// register with it.
TEST_F(VoucherRegister, ANumberIsNeverGivenTwiceAfterADelete) {
    emitir_comprobantes({voucher("202503", 1), voucher("202503", 2), voucher("202503", 3)});
    get_connection()->exec("DELETE FROM comprobantes_emitidos WHERE numero = '2025-000003'");
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202503", 4)})),
              (std::vector<std::string>{"2025-000004"}));
    // The beneficiary whose voucher row went gets a new number, not its old one.
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202503", 3)})),
              (std::vector<std::string>{"2025-000005"}));
    get_connection()->exec("DELETE FROM comprobantes_secuencia");
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202503", 6)})),
              (std::vector<std::string>{"2025-000006"}));
}

// A failure part way numbers none of the vouchers of the call.
TEST_F(VoucherRegister, AFailedCallNumbersNothing) {
    EXPECT_THROW(emitir_comprobantes({voucher("202503", 1), voucher("20", 2)}),
                 std::invalid_argument);
    EXPECT_TRUE(get_comprobantes_emitidos().empty());
    EXPECT_EQ(numbers(emitir_comprobantes({voucher("202503", 1)})),
              (std::vector<std::string>{"2025-000001"}));
}

TEST_F(VoucherRegister, AgentSettingsAreKeptBesideTheConfiguration) {
    EXPECT_EQ(get_ajuste_agente(AJUSTE_DOMICILIO), "");
    set_ajustes_agente({{AJUSTE_DOMICILIO, "Av. Bolívar, Edif. Ñandú, Caracas"},
                        {AJUSTE_TELEFONO, "0212-5551234"}});
    EXPECT_EQ(get_ajuste_agente(AJUSTE_DOMICILIO), "Av. Bolívar, Edif. Ñandú, Caracas");
    set_ajustes_agente({{AJUSTE_TELEFONO, ""}});
    EXPECT_EQ(get_ajuste_agente(AJUSTE_TELEFONO), "");
    EXPECT_EQ(get_ajuste_agente(AJUSTE_DOMICILIO), "Av. Bolívar, Edif. Ñandú, Caracas");
    // The configuration row is untouched.
    EXPECT_TRUE(get_config().is_null("updated_at"));
}

}  // namespace
}  // namespace quorvi::testing
