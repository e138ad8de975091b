// The compact listing of a period's lines, the summaries and the declarations' history on both back
// ends, through the free functions with the back end switched.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "line_list_records.h"
#include "storage_test.h"

namespace quorvi {
namespace {

using namespace testing;

using SummariesTest = StorageTest;

// The same fields of get_retenciones_periodo's records.
std::vector<Record> stored(std::int64_t pid, bool solo_sel) {
    // Builds the expected rows from the full listing, so the compact one is tested against another
    // query and not against figures typed in here.
    std::vector<Record> out;
    for (const Record& line : get_retenciones_periodo(pid, solo_sel)) {
        Record r;
        for (const std::string& n : kLineColumns) r.set(n, line.at(n));
        // The compact listing calls this flag "ticked"; the stored column is seleccionado.
        r.set("ticked", line.at("seleccionado"));
        out.push_back(std::move(r));
    }
    return out;
}

TEST_P(SummariesTest, ListingHoldsTheLinesOfTheFullListing) {
    const auto pid = periodo(2026, 3);
    const auto luis = benef("V2", "LUIS");
    const auto ana = s().get_or_create_beneficiario("J1", "ÑANDÚ", "PJD", "EMPRESA").get_int("id");
    s().insertar_retenciones_batch({line(pid, luis, "10/03/2026"), line(pid, ana, "02/03/2026"),
                                    line(periodo(2026, 4), ana, "01"), line(pid, ana, ""),
                                    line(pid, luis, "02/03/2026", 5.5, 0.17)});
    s().toggle_seleccion(4, false);

    for (const bool solo_sel : {false, true}) {
        SCOPED_TRACE(solo_sel ? "selected" : "all");
        const LineList list = listar_retenciones_periodo(pid, solo_sel);
        const std::vector<Record> want = stored(pid, solo_sel);
        ASSERT_EQ(list.size(), want.size());
        const std::vector<Record> got = listed(list);
        for (std::size_t i = 0; i < want.size(); ++i) {
            Record w = want[i];  // numbers are the listing's own, checked below
            // Takes the number from the listing itself, so the comparison covers all the other
            // fields.
            w.set("beneficiary", got[i].at("beneficiary"));
            EXPECT_EQ(entries(got[i]), entries(w));
        }
        // position_of must be the inverse of id for every row, also when the unticked line is left
        // out; an id not listed gives no position.
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.position_of(list.id(i)), i);
        EXPECT_FALSE(list.position_of(99).has_value());
    }
    // Beneficiaries are numbered as first met by line id: LUIS (line 1) before ÑANDÚ.
    EXPECT_EQ(column(listed(listar_retenciones_periodo(pid)), "beneficiary"),
              (std::vector<std::string>{"1", "1", "0", "0"}));  // lines 4, 2, 5, 1
    // A period without lines gives an empty listing.
    EXPECT_EQ(listar_retenciones_periodo(periodo(2026, 5)).size(), 0u);
}

TEST_P(SummariesTest, SummariesAddCentsAndKeepTheirOrders) {
    const auto pid = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    const auto luis = benef("V2", "LUIS");
    const auto zoe = benef("V3", "ZOE");
    // Starts from the shared sample line and changes only the concept code, so beneficiary, code
    // and amounts are what tell the entries apart.
    auto at = [&](std::int64_t bid, const char* code, double monto, double ret) {
        BatchEntry e = line(pid, bid, "01/03/2026", monto, ret);
        e.codigo_concepto = code;
        return e;
    };
    // Codes in byte order ("Z1" before "a"), one the catalogue lacks; ZOE and LUIS tie on amount.
    s().insertar_retenciones_batch({at(ana, "055", 0.1, 0.005), at(luis, "a", 0.2, 0.01),
                                    at(zoe, "002", 0.3, 0.01), at(ana, "002", 0.15, 0.01),
                                    at(luis, "Z1", 0.1, 0.0)});
    s().toggle_seleccion(1, false);

    const ResumenesPeriodo both = get_resumenes_periodo(pid);
    // Each half of the combined summary must equal the summary asked for separately.
    EXPECT_EQ(entries(both.todas), entries(get_resumen_periodo(pid)));
    EXPECT_EQ(entries(both.seleccionadas), entries(get_resumen_periodo(pid, true)));
    EXPECT_EQ(both.seleccionadas.get_double("total_monto"), 0.75);
    EXPECT_EQ(both.seleccionadas.get_int("total_benef"), 3);

    const std::vector<ConceptSummary> by_code = get_resumen_por_concepto(pid);
    EXPECT_EQ(column(by_code, "codigo_concepto"),
              (std::vector<std::string>{"002", "055", "Z1", "a"}));
    EXPECT_EQ(column(by_code, "cantidad"), (std::vector<std::string>{"2", "1", "1", "1"}));
    // Concept "002" joins ZOE's 0.3 and ANA's 0.15. The comparison is exact, so the total must be
    // the double written 0.45, without the residue that adding binary fractions can leave.
    EXPECT_EQ(by_code[0].get_double("total_monto"), 0.45);
    EXPECT_EQ(by_code[0].get_double("total_ret"), 0.02);
    EXPECT_FALSE(by_code[0].is_null("descripcion"));
    // A code the catalogue lacks keeps its row and its totals; only the description is null.
    EXPECT_TRUE(by_code[3].is_null("descripcion"));
    // "055" had only the unticked line, so it disappears from the selected summary.
    EXPECT_EQ(column(get_resumen_por_concepto(pid, true), "codigo_concepto"),
              (std::vector<std::string>{"002", "Z1", "a"}));

    const std::vector<BeneficiarySummary> by_benef = get_resumen_por_beneficiario(pid);
    // Largest amount first. LUIS (0.2 + 0.1) and ZOE both reach 0.3, and LUIS comes first; ANA
    // follows with 0.25.
    EXPECT_EQ(column(by_benef, "nombre"), (std::vector<std::string>{"LUIS", "ZOE", "ANA"}));
    // Plain addition of the doubles 0.2 and 0.1 gives 0.30000000000000004, which would fail this
    // exact comparison.
    EXPECT_EQ(by_benef[0].get_double("total_monto"), 0.3);
    EXPECT_EQ(by_benef[2].get_double("total_monto"), 0.25);
    // ANA's 0.005 and 0.01 make 0.015, reported in whole cents as 0.02.
    EXPECT_EQ(by_benef[2].get_double("total_ret"), 0.02);
    EXPECT_EQ(column(get_resumen_por_beneficiario(pid, true), "rif"),
              (std::vector<std::string>{"V2", "V3", "V1"}));
    EXPECT_TRUE(get_resumen_por_beneficiario(periodo(2026, 4)).empty());
}

TEST_P(SummariesTest, HistoryOfDeclarationsNewestFirstByPeriod) {
    const auto march = periodo(2026, 3);
    const auto april = periodo(2026, 4);
    // The periods are registered alternately, March, April, March, so that ordering by
    // registration and ordering by period give different results.
    registrar_xml(march, "a.xml", "/x/a.xml", 3, 100.25, 3.5);
    registrar_xml(april, "b.xml", "/x/b.xml", 1, 1.0, 0.03);
    registrar_xml(march, "c.xml", "/x/c.xml", 2, 0.5, 0.0);

    const std::vector<XmlHistoryRecord> all = get_historial_xml();
    EXPECT_EQ(column(all, "nombre_archivo"), (std::vector<std::string>{"c.xml", "b.xml", "a.xml"}));
    EXPECT_EQ(column(all, "periodo"), (std::vector<std::string>{"202603", "202604", "202603"}));
    // Period 0 stands for every period, the same as calling without an argument.
    EXPECT_EQ(column(get_historial_xml(0), "id"), column(all, "id"));
    EXPECT_EQ(column(get_historial_xml(march), "nombre_archivo"),
              (std::vector<std::string>{"c.xml", "a.xml"}));
    // The list runs from newest to oldest, so its last record is the first one registered, a.xml.
    const XmlHistoryRecord& first = all.back();
    EXPECT_EQ(first.get_int("total_registros"), 3);
    EXPECT_EQ(first.get_double("total_monto_operacion"), 100.25);
    EXPECT_EQ(first.get_text("ruta_archivo"), "/x/a.xml");
    // Only the length of the timestamp is checked: "YYYY-MM-DD HH:MM:SS" has 19 characters.
    EXPECT_EQ(first.get_text("fecha_generacion").size(), 19u);
    // No period has this id. Any standard exception counts as a refusal here, whatever its type or
    // message.
    EXPECT_THROW(registrar_xml(march + 99, "d.xml", "/d.xml", 0, 0, 0), std::exception);
}

// Instantiates the tests above for the back ends; GoogleTest runs no TEST_P body without an
// instantiation.
STORAGE_BACK_ENDS(SummariesTest);

}  // namespace
}  // namespace quorvi
