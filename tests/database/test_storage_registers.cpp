// The search of beneficiaries by name, the agent's settings, the voucher register and the import
// formats on both back ends, through the free functions with the back end switched.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage_test.h"

namespace quorvi {
namespace {

using namespace testing;

using RegistersTest = StorageTest;

// The order of insertion matters: "maria" is contained in the names of V1 to V4, and the first of
// them, V1, is the one expected.
TEST_P(RegistersTest, NamesAreFoundAsPlainTextInNfc) {
    for (const auto& [rif, nombre] :
         std::vector<std::pair<std::string, std::string>>{{"V1", "MARIA PEREZ"},
                                                          {"V2", "ANAXMARIA"},
                                                          {"V3", "MARIA"},
                                                          {"V4", "ANA_MARIA"},
                                                          {"V5", "JOSÉ 100%"}})
        benef(rif, nombre);
    // contiene is the RIF of the first name that contains the text, igual that of the name equal
    // to it. They may differ: "maria" is contained in "MARIA PEREZ" (V1) but equals only "MARIA"
    // (V3).
    struct Case {
        const char* buscado;
        const char* contiene;  // rif; "" for none
        const char* igual;
    };
    // The percent sign is literal too: "0%" is found inside "JOSÉ 100%", whereas "1%0" finds
    // nothing, though as a wildcard pattern it would match "100".
    const Case cases[] = {
        {"maria", "V1", "V3"},
        {"maria perez", "V1", "V1"},
        {"  ana_m", "V4", ""},       // "_" is no wildcard
        {"jose\xCC\x81", "V5", ""},  // a combining accent finds the composed name
        {"0%", "V5", ""},
        {"1%0", "", ""},
        {"zzz", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buscado);
        const auto found = find_beneficiario_by_name(c.buscado);
        EXPECT_EQ(found ? found->get_text("rif") : "", c.contiene);
        // The combined search must agree with the single one on the containing name, down to the
        // whole record.
        const BusquedaPorNombre both = buscar_beneficiario_por_nombre(c.buscado);
        EXPECT_EQ(both.contiene ? both.contiene->get_text("rif") : "", c.contiene);
        EXPECT_EQ(both.igual ? both.igual->get_text("rif") : "", c.igual);
        if (both.contiene) {
            EXPECT_EQ(entries(*both.contiene), entries(*found));
        }
    }
    // An empty name finds the first beneficiary by itself, and nothing in the search of an import.
    EXPECT_EQ(find_beneficiario_by_name(" ")->get_text("rif"), "V1");
    EXPECT_FALSE(buscar_beneficiario_por_nombre(" ").contiene.has_value());
}

TEST_P(RegistersTest, AgentSettingsAreStoredByKey) {
    // A setting never stored reads as an empty string.
    EXPECT_EQ(get_ajuste_agente(AJUSTE_DOMICILIO), "");
    set_ajustes_agente({{AJUSTE_DOMICILIO, "Av. Ñ, Caracas"}, {AJUSTE_TELEFONO, "0212"}});
    // Only the telephone is passed this time: its value is replaced and the address stored before
    // stays.
    set_ajustes_agente({{AJUSTE_TELEFONO, "0414"}});
    EXPECT_EQ(get_ajuste_agente(AJUSTE_DOMICILIO), "Av. Ñ, Caracas");
    EXPECT_EQ(get_ajuste_agente(AJUSTE_TELEFONO), "0414");
}

TEST_P(RegistersTest, VouchersAreNumberedOnceAndReplaced) {
    // huella decides whether a voucher counts as changed; the remaining fields are the same on
    // every call for one beneficiary. The line ids are given as 3, 1 to show later that their
    // order is kept.
    auto voucher = [](std::int64_t bid, const std::string& huella) {
        return VoucherToIssue{"J1",   "202603", bid, "V" + std::to_string(bid), "B", {3, 1},
                              huella, 10.5,     0.32};
    };
    const auto first = emitir_comprobantes({voucher(1, "a"), voucher(2, "b")});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].numero, "2026-000001");
    EXPECT_EQ(first[1].numero, "2026-000002");
    EXPECT_EQ(first[0].fecha_emision, "2026-03-15 10:00:00");
    EXPECT_TRUE(first[0].nuevo);

    // Beneficiary 1 has the same huella, so its number is returned again and none is used up.
    // Beneficiary 2 goes from "b" to "c", so it takes the next number, 000003, and points back to
    // the 000002 it replaces.
    const auto again = emitir_comprobantes({voucher(1, "a"), voucher(2, "c")});
    EXPECT_EQ(again[0].numero, "2026-000001");
    EXPECT_FALSE(again[0].nuevo);
    EXPECT_EQ(again[1].numero, "2026-000003");
    EXPECT_EQ(again[1].sustituye, "2026-000002");
    VoucherToIssue bad_period;
    bad_period.agente_rif = "J1";
    // The "x" makes the period unreadable as digits. The register read next still holds three
    // vouchers, so the refused one took no number.
    bad_period.periodo = "2x03";
    EXPECT_THROW(emitir_comprobantes({bad_period}), std::invalid_argument);

    const std::vector<Record> all = get_comprobantes_emitidos();
    // Highest number first. The replaced voucher stays in the register, marked with the number of
    // its successor.
    EXPECT_EQ(column(all, "numero"),
              (std::vector<std::string>{"2026-000003", "2026-000002", "2026-000001"}));
    EXPECT_EQ(column(all, "sustituido_por"), (std::vector<std::string>{"", "2026-000003", ""}));
    // column shows a null as an empty string, so the null itself needs its own check.
    EXPECT_TRUE(all[0].is_null("sustituido_por"));
    EXPECT_EQ(all[1].get_text("lineas"), "3,1");
    EXPECT_EQ(all[1].get_int("cantidad_lineas"), 2);
    EXPECT_EQ(all[1].get_double("total_retenido"), 0.32);
}

TEST_P(RegistersTest, ImportFormatsAreSavedRenamedAndDeleted) {
    EXPECT_TRUE(get_mapeos().empty());
    MapeoImportacion m;
    m.nombre = " banco ";
    // The empty heading in the middle must survive storage, since dropping it would shift the ones
    // after it.
    m.encabezados = {"Fecha", "", "RIF"};
    m.columna(CampoMapeo::Rif) = 3;
    m.separador = ";";
    // The name is stored trimmed, which is why saving "banco" further down meets this same row and
    // returns its id.
    const std::int64_t banco = guardar_mapeo(m);
    m.nombre = "Aseguradora";
    // The same object under another name becomes a second format.
    const std::int64_t otra = guardar_mapeo(m);
    m.nombre = "banco";
    m.hoja = "Hoja 2";
    EXPECT_EQ(guardar_mapeo(m), banco);  // the same name replaces it

    std::vector<MapeoImportacion> saved = get_mapeos();
    ASSERT_EQ(saved.size(), 2u);
    // Capital "A" sorts before lower-case "b" by byte value, so "Aseguradora" precedes "banco".
    EXPECT_EQ(saved[0].nombre, "Aseguradora");  // byte order
    EXPECT_EQ(saved[1].hoja, "Hoja 2");
    EXPECT_EQ(saved[1].encabezados, m.encabezados);
    EXPECT_EQ(saved[1].columna(CampoMapeo::Rif), 3);

    EXPECT_THROW(guardar_mapeo(MapeoImportacion{}), std::invalid_argument);
    // Trimmed, " banco" is the name of the other format, so the rename is refused. This has to run
    // while that format still exists.
    EXPECT_THROW(renombrar_mapeo(otra, " banco"), std::runtime_error);
    renombrar_mapeo(otra, "Seguros");
    eliminar_mapeo(banco);
    saved = get_mapeos();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].nombre, "Seguros");

    // The catalogue lists the same codes as the full concept records, in the same order.
    const std::vector<Record> catalogue = get_catalogo_conceptos();
    EXPECT_EQ(column(catalogue, "codigo"), column(get_conceptos(), "codigo"));
}

STORAGE_BACK_ENDS(RegistersTest);

}  // namespace
}  // namespace quorvi
