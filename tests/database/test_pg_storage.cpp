// The office server's storage against the SQLite file's: each scenario runs on both back ends and
// every result is compared record by record, column names, order and value kinds included. The
// server's database orders texts by a Spanish collation, so any text comparison left to the
// database's default would show here. Then two processes import the same lines into one period at
// once on the server.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "pg_compare.h"
#include "pg_server.h"
#include "raw_sql.h"
#include "rules/rules.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using namespace testing;  // the comparison fixture and helpers (pg_compare.h)

constexpr const char* kCatalogue = "SELECT * FROM codigos_concepto ORDER BY codigo";
constexpr const char* kFacts = "SELECT * FROM conceptos_decreto ORDER BY codigo";

TEST_F(PgStorageTest, SeedConfigurationAndItsUpdatesAreTheSame) {
    expect_same(get_config(), pg().get_config(), "seed");
    expect_same_table(kCatalogue);
    expect_same_table(kFacts);
    expect_same_table("SELECT * FROM ajustes ORDER BY clave");

    // A second start changes nothing; one after the user's edits and losses restores the seed's
    // missing rows and keeps the edits, as the file's does.
    both_exec("UPDATE codigos_concepto SET descripcion = 'Mia' WHERE codigo = '002'");
    both_exec("UPDATE codigos_concepto SET porcentaje_pnr = 4 WHERE codigo = '022'");
    both_exec("DELETE FROM codigos_concepto WHERE codigo IN ('055', '086')");
    both_exec("DELETE FROM conceptos_decreto WHERE codigo = '001'");
    init_db();
    pg().init_db();
    pg().init_db();
    expect_same_table(kCatalogue);
    expect_same_table(kFacts);

    const std::vector<std::pair<std::string, Value>> kw = {
        {"valor_ut", 50.5},
        {"Nombre_Agente", std::string("O'Brien \"Ñoño\" \\ Niño; DROP TABLE x")},
        {"ruta_salida_xml", std::string("/home/año/salida")},
        {"prefijo_factura_medicos", std::monostate{}},
    };
    update_config(kw);
    pg().update_config(kw);
    expect_same(get_config(), pg().get_config(), "updated");
    EXPECT_EQ(pg().valor_ut_vigente(), 50.5);

    const std::vector<std::pair<std::string, Value>> bad = {{"valor_ut", 1.0}, {"no_hay", 2.0}};
    EXPECT_THROW(update_config(bad), std::invalid_argument);
    EXPECT_THROW(pg().update_config(bad), std::invalid_argument);
    expect_same(get_config(), pg().get_config(), "refused update");
}

TEST_F(PgStorageTest, ServerAddsTheColumnsAnOlderSchemaLacks) {
    PgConnection c(settings_);
    c.set_search_path(kSchema);
    c.exec("ALTER TABLE configuracion DROP COLUMN prefijo_factura_medicos");
    c.exec("ALTER TABLE retenciones DROP COLUMN origen");
    pg().init_db();
    EXPECT_TRUE(pg().get_config().contains("prefijo_factura_medicos"));
    const auto pid = pg().get_or_create_periodo(2026, 3).get_int("id");
    const auto b = pg().get_or_create_beneficiario("V1", "ANA").get_int("id");
    pg().insertar_retenciones_batch({line(pid, b, "01/03/2026")});
    EXPECT_EQ(pg().get_retenciones_periodo(pid).at(0).get_text("origen"), "IMPORTADO_MEDICOS");
}

TEST_F(PgStorageTest, AgentsInOneDatabaseKeepApart) {
    PgStorage other(settings_, "otro agente");
    other.init_db();
    pg().get_or_create_beneficiario("V1", "ANA");
    EXPECT_FALSE(other.find_beneficiario_by_rif("V1").has_value());
    EXPECT_TRUE(pg().find_beneficiario_by_rif("V1").has_value());
}

TEST_F(PgStorageTest, PeriodsAndBeneficiariesAreTheSame) {
    periodo(2026, 3);
    periodo(2026, 2);
    periodo(2025, 12);
    expect_same(get_or_create_periodo(2026, 3, 77.0), pg().get_or_create_periodo(2026, 3, 77.0),
                "existing period with a tax unit");
    update_config({{"valor_ut", 61.25}});
    pg().update_config({{"valor_ut", 61.25}});
    expect_same(get_or_create_periodo(2026, 4), pg().get_or_create_periodo(2026, 4), "new UT");
    expect_same(get_or_create_periodo(2026, 5, 9.5), pg().get_or_create_periodo(2026, 5, 9.5),
                "given UT");
    expect_same(get_all_periodos(), pg().get_all_periodos(), "periods");

    struct Case {
        const char* rif;
        const char* nombre;
        const char* tipo;
        const char* cat;
    };
    const Case cases[] = {
        {" v-12345678.9 ", "  ana pérez ", "PNR", "MEDICO"},
        {"V123456789", "OTRO NOMBRE", "PNR", "MEDICO"},  // the same RIF: the first name stays
        {"j-31234567-8", "ñandú, c.a.", "PJD", "EMPRESA"},
        {"E-87654321-0", "Jose\xCC\x81 O'Brien \"el ß\"", "PNR", "MEDICO"},  // combining accent
        {"G200000001", "ÁLVARO", "PNR", "MEDICO"},
        {"V000000001", "beto", "PNR", "MEDICO"},
        {"V000000002", "zoe \\ tab\tfin", "PNR", "MEDICO"},
    };
    for (const Case& c : cases)
        expect_same(get_or_create_beneficiario(c.rif, c.nombre, c.tipo, c.cat),
                    pg().get_or_create_beneficiario(c.rif, c.nombre, c.tipo, c.cat), c.rif);
    for (const char* rif : {"v-123.456.789", "J312345678", "V999999999", ""})
        expect_same(find_beneficiario_by_rif(rif), pg().find_beneficiario_by_rif(rif), rif);
    expect_same(get_all_beneficiarios(), pg().get_all_beneficiarios(), "active");
    expect_same(get_all_beneficiarios(false), pg().get_all_beneficiarios(false), "all");
}

// The dates of the listing order's own test, and texts that break quoting or a bulk load's escapes.
const std::vector<std::string> kDates = {
    "05/02/2026", "10/01/2026", "",  "05/02/2026 extra larga", "05/02/2026 extra",
    "\xC3\x91",   "05/02/2026", "Z", "05/02/2026 extra larga", "a",
    "05/02/202",  "\x7F"};
const std::vector<std::string> kTexts = {"O'Brien",
                                         "\"comillas\"",
                                         "barra \\ y \\N",
                                         "tab\tsalto\nretorno\r",
                                         "Año Ñandú acción",
                                         std::string(5000, 'x') + "ñ",
                                         "",
                                         "; DROP TABLE retenciones; --"};

TEST_F(PgStorageTest, LinesListSelectAndDeleteTheSame) {
    const auto p1 = periodo(2026, 2);
    const auto p2 = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    const auto luis = benef("V2", "LUIS");
    std::vector<BatchEntry> batch;
    for (std::size_t i = 0; i < 300; ++i) {
        BatchEntry e = line(i % 5 == 4 ? p2 : p1, i % 3 ? ana : luis, kDates[i * 7 % 11 + i % 2],
                            1000.0 + static_cast<double>(i) / 8);
        e.numero_factura = kTexts[i % kTexts.size()];
        e.numero_control = kTexts[(i + 3) % kTexts.size()];
        e.codigo_concepto = i % 2 ? "002" : "055";
        e.origen = kTexts[(i + 5) % kTexts.size()];
        batch.push_back(std::move(e));
    }
    insertar_retenciones_batch(batch);
    pg().insertar_retenciones_batch(batch);
    expect_same_lines(p1, "stored");
    expect_same_lines(p2, "stored, other period");
    expect_same_lines(periodo(2026, 4), "period without lines");

    for (const std::int64_t id : {2, 3, 250, 9999}) {
        toggle_seleccion(id, false);
        pg().toggle_seleccion(id, false);
    }
    toggle_seleccion(3, true);
    pg().toggle_seleccion(3, true);
    seleccionar_todos(p2, false);
    pg().seleccionar_todos(p2, false);
    expect_same_lines(p1, "toggled");
    expect_same_lines(p2, "all deselected");

    eliminar_retenciones_periodo(p1);
    pg().eliminar_retenciones_periodo(p1);
    expect_same_lines(p1, "deleted");
    expect_same_lines(p2, "other period after deletion");
    // Ids of deleted lines are never given again.
    insertar_retenciones_batch({line(p1, ana, "01/02/2026")});
    pg().insertar_retenciones_batch({line(p1, ana, "01/02/2026")});
    expect_same_lines(p1, "after deletion");
    // A batch naming a missing beneficiary stores nothing on either. (Last: the server's refused
    // load uses up ids, which the file gives again.)
    const std::vector<BatchEntry> refused = {line(p1, ana, "x"), line(p1, 999, "y")};
    EXPECT_ANY_THROW(insertar_retenciones_batch(refused));
    EXPECT_ANY_THROW(pg().insertar_retenciones_batch(refused));
    expect_same_lines(p1, "after a refused batch");
}

TEST_F(PgStorageTest, SummariesAddCentsAsTheFileDoes) {
    const auto pid = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    const auto luis = benef("V2", "LUIS");
    // Amounts whose rounding to cents and exact sums a sum of doubles, or of decimal texts, gets
    // wrong: binary values just above or below half a cent, exact ties, large and negative ones.
    const double amounts[] = {0.005,  0.015,         0.125,  0.1,   0.1,   0.1,
                              2.675,  1e15 + 0.0625, -0.005, -1e15, 1e15,  123456789012345.67,
                              -2.675, 0.375,         1e-9,   0.3,   99.995};
    std::vector<BatchEntry> batch;
    for (std::size_t i = 0; i < std::size(amounts); ++i) {
        BatchEntry e = line(pid, i % 2 ? ana : luis, "01/03/2026", amounts[i]);
        e.monto_retenido = amounts[std::size(amounts) - 1 - i] / 3;
        batch.push_back(e);
    }
    insertar_retenciones_batch(batch);
    pg().insertar_retenciones_batch(batch);
    for (const std::int64_t id : {1, 4, 7}) {
        toggle_seleccion(id, false);
        pg().toggle_seleccion(id, false);
    }
    expect_same(get_resumen_periodo(pid), pg().get_resumen_periodo(pid), "all lines");
    expect_same(get_resumen_periodo(pid, true), pg().get_resumen_periodo(pid, true), "selected");
    const auto empty = periodo(2026, 4);
    expect_same(get_resumen_periodo(empty), pg().get_resumen_periodo(empty), "no lines");
}

TEST_F(PgStorageTest, ImportsWithRepeatedLinesAreTheSame) {
    const auto pid = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    benef("V3", "LUIS");  // stored before: named new below as well
    const std::vector<NewBeneficiary> nuevos = {
        {"V2", "PEDRO", "PNR", "MEDICO"},
        {"V3", "OTRO NOMBRE", "PJD", "EMPRESA"},
        {"J4", "ÑANDÚ", "PJD", "EMPRESA"},
    };
    auto at = [&](std::int64_t bid, std::optional<std::size_t> nuevo, const std::string& fac,
                  bool unica = true) {
        return ImportLine{line(pid, bid, "01/03/2026", 100.5, fac), nuevo, unica};
    };
    const std::vector<ImportLine> first = {at(0, 2, "F1"), at(ana, std::nullopt, "F'2"),
                                           at(0, 0, "F3"), at(0, 1, "F4"), at(0, 2, "F5")};
    EXPECT_EQ(guardar_importacion(nuevos, first), pg().guardar_importacion(nuevos, first));
    expect_same_lines(pid, "first import");
    expect_same(get_all_beneficiarios(false), pg().get_all_beneficiarios(false), "first import");

    // The same lines again, with one that differs only in its amount and one not to be checked.
    std::vector<ImportLine> again = first;
    again.push_back(at(ana, std::nullopt, "F'2"));
    again.back().linea.monto_operacion = 100.25;
    again.push_back(at(ana, std::nullopt, "F'2", false));
    EXPECT_EQ(lineas_repetidas(nuevos, again), pg().lineas_repetidas(nuevos, again));
    const auto repeated = guardar_importacion(nuevos, again);
    EXPECT_EQ(repeated, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(pg().guardar_importacion(nuevos, again), repeated);
    expect_same_lines(pid, "refused import");

    // Without the checked lines, the rest is stored, the unchecked copy too.
    const std::vector<ImportLine> rest(again.begin() + 5, again.end());
    EXPECT_EQ(guardar_importacion(nuevos, rest), pg().guardar_importacion(nuevos, rest));
    expect_same_lines(pid, "second import");

    // A line of a missing period leaves neither its new beneficiary nor any line.
    const std::vector<ImportLine> bad = {at(0, 0, "G1"), ImportLine{line(pid + 99, 0, "x"), 0}};
    const std::vector<NewBeneficiary> one = {{"V9", "NUEVO"}};
    EXPECT_ANY_THROW(guardar_importacion(one, bad));
    EXPECT_ANY_THROW(pg().guardar_importacion(one, bad));
    expect_same(get_all_beneficiarios(false), pg().get_all_beneficiarios(false), "failed import");
    expect_same_lines(pid, "failed import");
}

// Two copies of the program import the same lines into one period at the same moment: the period's
// lock puts one after the other, whose check then finds every line held.
TEST(PgStorageConcurrency, TwoProcessesImportingTheSameLinesStoreEachOnce) {
    PgTestServer* server = PgTestServer::instance();
    if (!server) GTEST_SKIP() << PgTestServer::missing_text();
    const PgSettings settings = server->fresh_database();
    std::int64_t pid = 0;
    {
        PgStorage setup(settings, kSchema);
        setup.init_db();
        pid = setup.get_or_create_periodo(2026, 3).get_int("id");
        setup.get_or_create_beneficiario("V1", "ANA");
    }
    std::vector<NewBeneficiary> nuevos;
    std::vector<ImportLine> lines;
    for (int i = 0; i < 400; ++i) {
        if (i % 4 == 0)
            nuevos.push_back({"V" + std::to_string(200000000 + i), "B" + std::to_string(i)});
        ImportLine l{line(pid, 1, "01/03/2026", 10.0 + i, "F" + std::to_string(i)), std::nullopt,
                     true};
        if (i % 2) l.nuevo = nuevos.size() - 1;
        lines.push_back(std::move(l));
    }

    // Both wait on a lock the test holds until both are connected and ready.
    PgConnection gate(settings);
    gate.exec("SELECT pg_advisory_lock(7)");
    auto import = [&](int fd) {
        PgStorage mine(settings, kSchema);
        PgConnection wait(settings);
        testing::send_byte(fd, 'r');
        wait.exec("SELECT pg_advisory_lock_shared(7)");
        const auto repeated = mine.guardar_importacion(nuevos, lines);
        testing::send_byte(fd, repeated.empty()                  ? 's'
                               : repeated.size() == lines.size() ? 'h'
                                                                 : 'x');
        return 0;
    };
    Child a(import), b(import);
    ASSERT_EQ(a.read_byte(), 'r');
    ASSERT_EQ(b.read_byte(), 'r');
    gate.exec("SELECT pg_advisory_unlock(7)");
    const std::string outcomes = {a.read_byte(), b.read_byte()};
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    // One stored them all, the other found them all held.
    EXPECT_TRUE(outcomes == "sh" || outcomes == "hs") << outcomes;

    PgStorage check(settings, kSchema);
    std::map<std::string, int> stored;
    for (const Record& r : check.get_retenciones_periodo(pid))
        ++stored[r.get_text("numero_factura") + " " + r.get_text("rif")];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string rif = lines[i].nuevo ? nuevos[*lines[i].nuevo].rif : std::string("V1");
        EXPECT_EQ(stored[lines[i].linea.numero_factura + " " + rif], 1) << "line " << i;
    }
    EXPECT_EQ(stored.size(), lines.size());
    for (const NewBeneficiary& n : nuevos) EXPECT_TRUE(check.find_beneficiario_by_rif(n.rif));
}

}  // namespace
}  // namespace quorvi
