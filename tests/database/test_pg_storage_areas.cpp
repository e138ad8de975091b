// The operations beyond the core on the office server against the SQLite file, record by record
// (pg_compare.h), area by area.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "line_list_records.h"
#include "pg_compare.h"

namespace quorvi {
namespace {

using namespace testing;

// Lines of a few codes and beneficiaries with amounts whose cents a sum of doubles gets wrong,
// stored alike on both; some unticked. Codes and names whose byte order differs from the
// database's Spanish one.
class PgAreasTest : public PgStorageTest {
protected:
    // Stores the same forty lines on both engines, so that the cases below can ask each the same
    // question and compare the answers. The cycles of 3 beneficiaries, 4 codes, 5 dates and 7
    // amounts have no common factor, so no combination comes twice within the forty.
    void SetUp() override {
        PgStorageTest::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the code
        // below would go on and use a server that is not there.
        if (IsSkipped()) return;
        pid_ = periodo(2026, 3);
        const std::int64_t ids[] = {benef("V1", "ÁLVARO"), benef("V2", "beto"), benef("J3", "ZOE")};
        // By bytes "Z1" (0x5A) comes before "a" (0x61), while a Spanish order puts the "a" first,
        // so a listing sorted by the server's own collation would differ from the file's.
        const char* codes[] = {"002", "a", "Z1", "055"};
        // Dates are kept as plain texts: an empty one, one with a tail and one that is no date at
        // all must be stored and ordered alike too.
        const char* dates[] = {"05/03/2026", "", "01/03/2026", "05/03/2026 b", "Ñ"};
        const double amounts[] = {0.005, 0.015, 2.675, 0.1, 1e15 + 0.0625, 99.995, 0.3};
        std::vector<BatchEntry> batch;
        for (std::size_t i = 0; i < 40; ++i) {
            // Every seventh line (i = 6, 13, 20, 27, 34) goes to April, which leaves 35 in March.
            // A query that forgot its period would therefore give other rows.
            BatchEntry e = line(i % 7 == 6 ? periodo(2026, 4) : pid_, ids[i % 3], dates[i % 5],
                                amounts[i % 7], "F" + std::to_string(i));
            e.codigo_concepto = codes[i % 4];
            // A third of an amount has no short decimal form (0.1 / 3 for i = 0), so a value that
            // loses digits on its way to either engine shows as a difference.
            e.monto_retenido = amounts[(i + 3) % 7] / 3;
            batch.push_back(e);
        }
        insertar_retenciones_batch(batch);
        pg().insertar_retenciones_batch(batch);
        // With ids given from 1 in batch order, these are the lines i = 1, 4, 10 and 29, all of
        // March, so the selected lines of pid_ are fewer than all its lines.
        for (const std::int64_t id : {2, 5, 11, 30}) {
            toggle_seleccion(id, false);
            pg().toggle_seleccion(id, false);
        }
    }

    // The March period. One id serves both engines, which holds only while both hand out the same
    // ids.
    std::int64_t pid_ = 0;
};

TEST_F(PgAreasTest, ListingAndSummariesAreTheSame) {
    for (const bool sel : {false, true}) {
        const std::string where = sel ? " (selected)" : "";
        expect_same(listed(listar_retenciones_periodo(pid_, sel)),
                    listed(pg().listar_retenciones_periodo(pid_, sel)), "listing" + where);
        expect_same(get_resumen_por_concepto(pid_, sel), pg().get_resumen_por_concepto(pid_, sel),
                    "by concept" + where);
        expect_same(get_resumen_por_beneficiario(pid_, sel),
                    pg().get_resumen_por_beneficiario(pid_, sel), "by beneficiary" + where);
    }
    // One call gives both summaries, of all the lines and of the selected ones, so each half is
    // compared on its own.
    const ResumenesPeriodo file = get_resumenes_periodo(pid_),
                           server = pg().get_resumenes_periodo(pid_);
    expect_same(file.todas, server.todas, "both summaries, all");
    expect_same(file.seleccionadas, server.seleccionadas, "both summaries, selected");

    // Two entries for March and one for the setup's other period: the history of pid_ alone and
    // the history without a filter have different rows to give.
    for (const std::int64_t p : {pid_, pid_ + 1, pid_}) {
        registrar_xml(p, "a.xml", "/año/a.xml", 3, 1.5, 0.25);
        pg().registrar_xml(p, "a.xml", "/año/a.xml", 3, 1.5, 0.25);
    }
    // The time stamps are each engine's own: compared by their form, the rest whole.
    for (const std::optional<std::int64_t> p :
         {std::optional<std::int64_t>(), std::optional(pid_)}) {
        std::vector<Record> f = get_historial_xml(p), s = pg().get_historial_xml(p);
        // The loop goes over pointers so that the blanking below changes the two lists themselves
        // and not copies of them.
        for (auto* rows : {&f, &s})
            for (Record& r : *rows) {
                EXPECT_TRUE(stamp_form(r.get_text("fecha_generacion")));
                r.set("fecha_generacion", std::string());
            }
        expect_same(f, s, "history");
    }
}

TEST_F(PgAreasTest, CorrectionsAndBatchesAreTheSame) {
    // Manual lines of a Tarifa N. 2 code count the base before them; one of a code the catalogue
    // lacks computes on the whole amount.
    const LineaManual lines[] = {{1, "F-1", "C", "02/03/2026", "005", 50000, 3.0},
                                 {1, " F-2 ", "C", "03/03/2026", "5", 90000.5, 3.0},
                                 {2, "F-3", "C", "04/03/2026", "777", 1234.56, 7.5}};
    std::vector<std::int64_t> ids;
    // Each id from the file must also be the server's, because the calls below use a single id for
    // both.
    for (const LineaManual& l : lines) {
        ids.push_back(agregar_retencion_manual(pid_, l));
        EXPECT_EQ(pg().agregar_retencion_manual(pid_, l), ids.back());
    }
    LineaManual edited = lines[0];
    edited.monto_operacion = 70000;
    editar_retencion(ids[0], edited);
    pg().editar_retencion(ids[0], edited);
    // All three lines are read again and not just the edited one: the first two belong to the same
    // beneficiary, so a change of the first base could reach the second line.
    for (const std::int64_t id : ids)
        expect_same(get_retencion(id), pg().get_retencion(id), "line " + std::to_string(id));

    // Lower case, hyphens, a double space and accented letters: whatever each engine's path makes
    // of them has to come out equal in the list below.
    actualizar_beneficiario(2, "j-31234567-8", "ñandú  c.a.", "PJD", "EMPRESA");
    pg().actualizar_beneficiario(2, "j-31234567-8", "ñandú  c.a.", "PJD", "EMPRESA");
    set_beneficiario_activo(3, false);
    pg().set_beneficiario_activo(3, false);
    expect_same(get_all_beneficiarios(false), pg().get_all_beneficiarios(false), "beneficiaries");
    EXPECT_EQ(contar_retenciones_beneficiario(1), pg().contar_retenciones_beneficiario(1));
    marcar_declarado(pid_);
    pg().marcar_declarado(pid_);
    expect_same(get_periodo(pid_), pg().get_periodo(pid_), "declared period");

    // A manual line, two lines of the setup and an id that no line has. The unknown id must have
    // the same effect on both.
    const std::vector<std::int64_t> batch = {ids[1], 3, 4, 999};
    const std::vector<WithholdingRecord> gone = quitar_retenciones(batch);
    expect_same(gone, pg().quitar_retenciones(batch), "deleted lines");
    seleccionar_retenciones({1, 6, 7}, false);
    pg().seleccionar_retenciones({1, 6, 7}, false);
    expect_same_lines(pid_, "after the deletion");
    // Both engines get the records that the file returned, so a difference here comes from the
    // putting back and not from what was deleted.
    EXPECT_EQ(reponer_retenciones(gone), pg().reponer_retenciones(gone));
    expect_same_lines(pid_, "put back");
    // This has to be last, since it takes away the lines that the steps before it compare.
    expect_same(quitar_retenciones_periodo(pid_), pg().quitar_retenciones_periodo(pid_),
                "the period's lines");
}

TEST_F(PgAreasTest, ConceptsAndTarifa2BasesAreTheSame) {
    // Month 4 lies between the setup's two periods: the lines added below to March and to April
    // fall on either side of it.
    set_mes_inicio_ejercicio(4);
    pg().set_mes_inicio_ejercicio(4);
    actualizar_concepto("005", 80, std::nullopt);
    pg().actualizar_concepto("005", 80, std::nullopt);
    actualizar_concepto("022", 40, 2.5);
    pg().actualizar_concepto("022", 40, 2.5);
    expect_same(get_conceptos(), pg().get_conceptos(), "edited");
    EXPECT_EQ(restaurar_conceptos_decreto(), pg().restaurar_conceptos_decreto());
    expect_same(get_conceptos(), pg().get_conceptos(), "restored");
    EXPECT_EQ(get_mes_inicio_ejercicio(), pg().get_mes_inicio_ejercicio());

    // Tarifa N. 2 lines of the setup's beneficiaries in this period and the next.
    const auto next = periodo(2026, 4);
    for (const auto& [pid, bid, monto] :
         std::vector<std::tuple<std::int64_t, std::int64_t, double>>{
             {pid_, 1, 1000.1}, {next, 1, 2000.2}, {pid_, 2, 0.3}, {next, 2, 1e9 / 3}}) {
        const LineaManual l{bid, "T", "C", "01/04/2026", "005", monto, 0};
        EXPECT_EQ(agregar_retencion_manual(pid, l), pg().agregar_retencion_manual(pid, l));
    }
    expect_same_lines(next, "Tarifa N. 2 lines");
    for (const std::int64_t p : {pid_, next}) {
        EXPECT_EQ(acumulados_tarifa2_periodo(p), pg().acumulados_tarifa2_periodo(p));
        // Beneficiary 3 got no line of code 005, so its base covers the case of nothing to add.
        // The comparison is exact, with no tolerance for the last digits.
        for (const std::int64_t b : {1, 2, 3})
            EXPECT_EQ(acumulado_tarifa2(b, p), pg().acumulado_tarifa2(b, p));
    }
}

TEST_F(PgAreasTest, RegistersAndSearchesAreTheSame) {
    // The third name writes its first letter as a plain A followed by a combining accent (bytes CC
    // 81), so it looks like the second but has other bytes. "Z%" holds a LIKE wildcard, and the
    // empty text is the limit case of a search by part of a name.
    for (const char* nombre : {"alvaro", "ÁLVARO", "A\xCC\x81LVARO", "BET", "", "Z%"}) {
        expect_same(find_beneficiario_by_name(nombre), pg().find_beneficiario_by_name(nombre),
                    nombre);
        const BusquedaPorNombre on_file = buscar_beneficiario_por_nombre(nombre),
                                on_server = pg().buscar_beneficiario_por_nombre(nombre);
        expect_same(on_file.contiene, on_server.contiene, std::string("contains ") + nombre);
        expect_same(on_file.igual, on_server.igual, std::string("equal ") + nombre);
    }

    const std::vector<VoucherToIssue> first = {
        {"J1", "202603", 1, "V1", "ÁLVARO", {1, 4}, "h1", 100.25, 3.01},
        {"J1", "202603", 2, "V2", "BETO", {2}, "h2", 0.1, 0.0},
        {"J2", "202512", 1, "V1", "ÁLVARO", {}, "h3", 0, 0}};
    const std::vector<VoucherToIssue> second = [&] {
        std::vector<VoucherToIssue> v = first;
        v[1].huella = "h2b";  // a changed voucher: a new number that replaces the first
        return v;
    }();
    // The order matters: the second batch repeats vouchers 0 and 2 unchanged and alters voucher 1,
    // which has a meaning only once the first batch is stored.
    for (const auto* batch : {&first, &second}) {
        const auto on_file = emitir_comprobantes(*batch),
                   on_server = pg().emitir_comprobantes(*batch);
        // Fatal on purpose, because the loop indexes both lists by the size of one.
        ASSERT_EQ(on_file.size(), on_server.size());
        for (std::size_t i = 0; i < on_file.size(); ++i) {
            EXPECT_EQ(on_file[i].numero, on_server[i].numero);
            EXPECT_EQ(on_file[i].fecha_emision, on_server[i].fecha_emision);
            EXPECT_EQ(on_file[i].sustituye, on_server[i].sustituye);
            EXPECT_EQ(on_file[i].nuevo, on_server[i].nuevo);
        }
    }
    expect_same(get_comprobantes_emitidos(), pg().get_comprobantes_emitidos(), "vouchers");

    MapeoImportacion m;
    m.encabezados = {"Fecha", "", "Ñ"};
    m.columna(CampoMapeo::Monto) = 7;
    // "banco" is saved twice, so the last round meets a name already stored, and the id returned
    // must agree there as well.
    for (const char* nombre : {"banco", "Ágil", "Zeta", "banco"}) {
        m.nombre = nombre;
        EXPECT_EQ(guardar_mapeo(m), pg().guardar_mapeo(m));
    }
    renombrar_mapeo(3, "aa");
    pg().renombrar_mapeo(3, "aa");
    const auto on_file = get_mapeos(), on_server = pg().get_mapeos();
    ASSERT_EQ(on_file.size(), on_server.size());
    // Rows are paired by position, so the order of the mappings is compared along with their
    // contents, after a rename that can move one.
    for (std::size_t i = 0; i < on_file.size(); ++i) {
        EXPECT_EQ(on_file[i].id, on_server[i].id);
        EXPECT_EQ(on_file[i].nombre, on_server[i].nombre);
        EXPECT_EQ(on_file[i].encabezados, on_server[i].encabezados);
        EXPECT_EQ(on_file[i].columnas, on_server[i].columnas);
    }
    expect_same(get_catalogo_conceptos(), pg().get_catalogo_conceptos(), "catalogue");
}

}  // namespace
}  // namespace quorvi
