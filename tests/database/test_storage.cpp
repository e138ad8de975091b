// The storage interface's behaviour, the same on both back ends: each case runs through Storage& on
// the SQLite file ("archivo") and on an agent's schema of a throwaway PostgreSQL server
// ("servidor"). Then the switch between them: the free functions reach the back end in use, and
// with the server in use nothing opens the local file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/backup_steps.h"
#include "database/database.h"
#include "database/pg_storage.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"
#include "pg_server.h"
#include "storage_test.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using namespace testing;  // the fixture and helpers (storage_test.h)

TEST_P(StorageTest, ConfigurationIsReadAndUpdatedByColumn) {
    // The record is read before any change, so these are the values a new store starts with;
    // updated_at stays null until the first update.
    const ConfigRecord seed = s().get_config();
    EXPECT_EQ(seed.get_text("rif_agente"), SEED_RIF_AGENTE);
    EXPECT_EQ(seed.get_double("valor_ut"), VALOR_UT_POR_DEFECTO);
    EXPECT_TRUE(seed.is_null("updated_at"));
    EXPECT_EQ(s().valor_ut_vigente(), VALOR_UT_POR_DEFECTO);

    // Covers three things at once: a column name in other letter case still finds its column,
    // quotes and SQL inside a value are stored as text, and monostate writes a null.
    s().update_config({{"valor_ut", 50.5},
                       {"Nombre_Agente", std::string("O'Brien \"Ñandú\"; DROP TABLE x")},
                       {"prefijo_factura_medicos", std::monostate{}}});
    const ConfigRecord updated = s().get_config();
    EXPECT_EQ(updated.get_double("valor_ut"), 50.5);
    EXPECT_EQ(updated.get_text("nombre_agente"), "O'Brien \"Ñandú\"; DROP TABLE x");
    EXPECT_TRUE(updated.is_null("prefijo_factura_medicos"));
    // The stamp is compared to the second, so this case depends on a clock held at that moment.
    EXPECT_EQ(updated.get_text("updated_at"), "2026-03-15 10:00:00");
    EXPECT_EQ(s().valor_ut_vigente(), 50.5);

    // A name that is no column refuses the whole update, the valid name before it too.
    EXPECT_THROW(s().update_config({{"valor_ut", 1.0}, {"no_hay", 2.0}}), std::invalid_argument);
    // The whole record is compared with the one read before the refused update: valor_ut is still
    // 50.5 and not 1.0, and updated_at has not moved either.
    EXPECT_EQ(entries(s().get_config()), entries(updated));
}

TEST_P(StorageTest, PeriodIsCreatedOnceWithTheTaxUnitOfItsMoment) {
    // Set before the period is made, because a period created without a tax unit of its own copies
    // the one configured at that time.
    s().update_config({{"valor_ut", 61.25}});
    const PeriodRecord first = s().get_or_create_periodo(2026, 3);
    EXPECT_EQ(first.get_text("periodo"), "202603");
    EXPECT_EQ(first.get_int("anio"), 2026);
    EXPECT_EQ(first.get_int("mes"), 3);
    EXPECT_EQ(first.get_double("valor_ut"), 61.25);
    EXPECT_EQ(first.get_text("estado"), "ABIERTO");

    // A second call gives the same row, even with another tax unit.
    EXPECT_EQ(entries(s().get_or_create_periodo(2026, 3, 9.5)), entries(first));
    // A tax unit passed by the caller goes before the configured 61.25, but only when the call
    // really creates the period.
    EXPECT_EQ(s().get_or_create_periodo(2025, 12, 9.5).get_double("valor_ut"), 9.5);
    periodo(2026, 1);
    // Periods come newest first. They were made in the order 202603, 202512, 202601, so neither
    // creation order nor its reverse would pass.
    EXPECT_EQ(column(s().get_all_periodos(), "periodo"),
              (std::vector<std::string>{"202603", "202601", "202512"}));
}

TEST_P(StorageTest, BeneficiaryIsStoredNormalisedAndFoundByRif) {
    // The stored RIF loses spaces, hyphen and dot and turns to upper case; the name is trimmed and
    // raised, the accented letter included. The type and category not given here come out as PNR
    // and MEDICO.
    const BeneficiaryRecord ana = s().get_or_create_beneficiario(" v-12345678.9 ", "  ana pérez ");
    EXPECT_EQ(ana.get_text("rif"), "V123456789");
    EXPECT_EQ(ana.get_text("nombre"), "ANA PÉREZ");
    EXPECT_EQ(ana.get_text("tipo_persona"), "PNR");
    EXPECT_EQ(ana.get_text("categoria"), "MEDICO");
    // The same RIF written otherwise keeps the first row.
    const BeneficiaryRecord again =
        s().get_or_create_beneficiario("V123456789", "OTRO", "PJD", "EMPRESA");
    // The other name, type and category of the second call are dropped: an existing row is
    // returned, never updated, by this call.
    EXPECT_EQ(entries(again), entries(ana));

    // The search text is normalised in the same way as the stored RIF, so dots in other places
    // still find the row.
    const auto found = s().find_beneficiario_by_rif("v-123.456.789");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->get_int("id"), ana.get_int("id"));
    EXPECT_FALSE(s().find_beneficiario_by_rif("V999999999").has_value());
    // An empty RIF is no match for anything, not a wildcard.
    EXPECT_FALSE(s().find_beneficiario_by_rif("").has_value());
}

TEST_P(StorageTest, BeneficiariesAreListedInByteOrderOfName) {
    // Byte order puts "Á" (0xC3) after every ASCII letter, and "BETO" before "BETO A".
    for (const auto& [rif, nombre] : std::vector<std::pair<std::string, std::string>>{
             {"V1", "ÁLVARO"}, {"V2", "beto a"}, {"V3", "ZOE"}, {"V4", "BETO"}, {"V5", "álvaro"}})
        benef(rif, nombre);
    // Names are stored in upper case, so "álvaro" and "ÁLVARO" become equal and only the id
    // decides between them: V1 was made before V5.
    const std::vector<std::string> order = {"BETO", "BETO A", "ZOE", "ÁLVARO", "ÁLVARO"};
    EXPECT_EQ(column(s().get_all_beneficiarios(), "nombre"), order);
    EXPECT_EQ(column(s().get_all_beneficiarios(), "rif"),
              (std::vector<std::string>{"V4", "V2", "V3", "V1", "V5"}));  // equal names by id
    EXPECT_EQ(column(s().get_all_beneficiarios(false), "nombre"), order);
}

TEST_P(StorageTest, LinesAreListedByDateTextThenIdWithTheirBeneficiary) {
    const auto pid = periodo(2026, 3);
    const auto other = periodo(2026, 4);
    const auto ana = benef("V1", "ANA");
    const auto luis = s().get_or_create_beneficiario("J2", "LUIS", "PJD", "EMPRESA").get_int("id");
    s().insertar_retenciones_batch({line(pid, ana, "10/03/2026"), line(pid, luis, "02/03/2026"),
                                    line(other, ana, "01/04/2026"), line(pid, ana, "02/03/2026"),
                                    line(pid, luis, "")});
    s().insertar_retencion(pid, luis, "F-9", "C-9", "10/03/2026", "055", 200, 5, 10, 0);

    const std::vector<WithholdingRecord> lines = s().get_retenciones_periodo(pid);
    // The empty date sorts first (5), then 02/03 (2 and 4, by id), then 10/03 (1 and 6). The dates
    // are compared as text, so the day counts before the month.
    EXPECT_EQ(column(lines, "id"), (std::vector<std::string>{"5", "2", "4", "1", "6"}));
    EXPECT_EQ(
        column(lines, "fecha_operacion"),
        (std::vector<std::string>{"", "02/03/2026", "02/03/2026", "10/03/2026", "10/03/2026"}));
    EXPECT_EQ(column(lines, "rif"), (std::vector<std::string>{"J2", "J2", "V1", "V1", "J2"}));
    EXPECT_EQ(column(lines, "nombre"),
              (std::vector<std::string>{"LUIS", "LUIS", "ANA", "ANA", "LUIS"}));
    EXPECT_EQ(column(lines, "tipo_persona"),
              (std::vector<std::string>{"PJD", "PJD", "PNR", "PNR", "PJD"}));
    // Lines are ticked from the start, whichever of the two inserts stored them.
    EXPECT_EQ(column(lines, "seleccionado"), std::vector<std::string>(5, "1"));
    // The single insert stores its values and defaults its origin.
    const WithholdingRecord& single = lines.back();
    EXPECT_EQ(single.get_text("numero_factura"), "F-9");
    EXPECT_EQ(single.get_text("codigo_concepto"), "055");
    EXPECT_EQ(single.get_double("monto_operacion"), 200);
    EXPECT_EQ(single.get_text("origen"), "IMPORTADO");
    EXPECT_EQ(lines.front().get_text("origen"), "IMPORTADO_MEDICOS");

    EXPECT_EQ(column(s().get_retenciones_periodo(other), "id"), (std::vector<std::string>{"3"}));
    // The period made here has no lines and gives an empty list, not an error.
    EXPECT_TRUE(s().get_retenciones_periodo(periodo(2026, 5)).empty());
}

TEST_P(StorageTest, TicksByLineAndByPeriod) {
    const auto pid = periodo(2026, 3);
    const auto other = periodo(2026, 4);
    const auto ana = benef("V1", "ANA");
    s().insertar_retenciones_batch(
        {line(pid, ana, "01"), line(pid, ana, "02"), line(pid, ana, "03"), line(other, ana, "04")});
    // Reads only the ticked lines of a period, as ids, so each check below is a short list.
    auto selected = [&](std::int64_t p) {
        return column(s().get_retenciones_periodo(p, true), "id");
    };

    s().toggle_seleccion(1, false);
    s().toggle_seleccion(3, false);
    s().toggle_seleccion(3, true);
    s().toggle_seleccion(99, false);  // no such line: nothing changes
    EXPECT_EQ(selected(pid), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(column(s().get_retenciones_periodo(pid), "seleccionado"),
              (std::vector<std::string>{"0", "1", "1"}));

    s().seleccionar_todos(pid, false);
    EXPECT_TRUE(selected(pid).empty());
    // Unticking a whole period must stop at its border, so the other period's line keeps its tick.
    EXPECT_EQ(selected(other), (std::vector<std::string>{"4"}));
    s().seleccionar_todos(pid, true);
    EXPECT_EQ(selected(pid), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_P(StorageTest, PeriodSummaryOfEveryLineOrTheSelectedOnes) {
    const auto pid = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    const auto luis = benef("V2", "LUIS");
    // 0.1 + 0.2 as doubles is not 0.3: totals are made in cents.
    s().insertar_retenciones_batch({line(pid, ana, "01", 0.1, 0.005),
                                    line(pid, luis, "02", 0.2, 0.01),
                                    line(pid, ana, "03", 1000.55, 30.02)});
    // Leaves Ana's two lines selected, which is why the second case below expects one beneficiary
    // instead of two.
    s().toggle_seleccion(2, false);

    struct Case {
        bool solo_sel;
        std::int64_t reg;
        double monto;
        double ret;
        std::int64_t benef;
    };
    // The withheld 0.005 counts as one cent: 1 + 1 + 3002 = 3004 cents for all lines, and 1 + 3002
    // = 3003 for the selected. The results are compared exactly, so a plain sum of doubles could
    // miss them.
    for (const Case& c : {Case{false, 3, 1000.85, 30.04, 2}, Case{true, 2, 1000.65, 30.03, 1}}) {
        const PeriodSummary sum = s().get_resumen_periodo(pid, c.solo_sel);
        SCOPED_TRACE(c.solo_sel ? "selected" : "all");
        EXPECT_EQ(sum.get_int("total_reg"), c.reg);
        EXPECT_EQ(sum.get_double("total_monto"), c.monto);
        EXPECT_EQ(sum.get_double("total_ret"), c.ret);
        EXPECT_EQ(sum.get_int("total_benef"), c.benef);
    }

    const PeriodSummary none = s().get_resumen_periodo(periodo(2026, 4));
    EXPECT_EQ(none.get_int("total_reg"), 0);
    // std::get throws unless the value holds a double, so a period without lines must give a real
    // 0.0, not the null that SUM yields over no rows and not an integer.
    EXPECT_EQ(std::get<double>(none.at("total_monto")), 0.0);
    EXPECT_EQ(none.get_int("total_benef"), 0);
}

TEST_P(StorageTest, ImportStoresNewBeneficiariesAndLinesOrNothingWhenRepeated) {
    const auto pid = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    const std::vector<NewBeneficiary> nuevos = {{"V2", "PEDRO"}, {"J3", "ÑANDÚ", "PJD", "EMPRESA"}};
    // A line of a beneficiary not stored yet carries 0 as its id and a position in the list of new
    // ones; a line of a known beneficiary carries the id and no position.
    auto at = [&](std::int64_t bid, std::optional<std::size_t> nuevo, std::string fecha) {
        return ImportLine{line(pid, bid, std::move(fecha)), nuevo, true};
    };
    const std::vector<ImportLine> first = {at(0, 1, "01"), at(ana, std::nullopt, "02"),
                                           at(0, 0, "03")};
    // The check alone, before anything is stored. An empty answer means that no line is repeated,
    // and from guardar_importacion that the import was stored.
    EXPECT_TRUE(s().lineas_repetidas(nuevos, first).empty());
    EXPECT_TRUE(s().guardar_importacion(nuevos, first).empty());
    const auto nandu = s().find_beneficiario_by_rif("J3");
    ASSERT_TRUE(nandu.has_value());
    EXPECT_EQ(nandu->get_text("tipo_persona"), "PJD");
    // The list is in date order: "01" is position 1 of the new ones (J3), "02" is Ana, and "03" is
    // position 0 (V2). This shows that each line was tied to the right new beneficiary.
    EXPECT_EQ(column(s().get_retenciones_periodo(pid), "rif"),
              (std::vector<std::string>{"J3", "V1", "V2"}));

    // The same lines again, after a new line and with a beneficiary not stored yet: repeated ones
    // are given back in order and nothing at all is stored.
    const std::vector<NewBeneficiary> more = {nuevos[0], nuevos[1], {"V4", "NUEVO"}};
    // The first line is new and only the other three are repeated, so the answer holds positions
    // 1, 2 and 3 of this list, not ids.
    const std::vector<ImportLine> again = {at(0, 2, "04"), first[0], first[1], first[2]};
    const std::vector<std::size_t> repeated = {1, 2, 3};
    EXPECT_EQ(s().lineas_repetidas(more, again), repeated);
    EXPECT_EQ(s().guardar_importacion(more, again), repeated);
    // V4 and its line were not repeated themselves, yet they must be absent: one repeated line
    // holds back the entire import.
    EXPECT_FALSE(s().find_beneficiario_by_rif("V4").has_value());
    EXPECT_EQ(s().get_retenciones_periodo(pid).size(), 3u);

    // A line that fails (its period is missing) leaves neither its new beneficiary nor any line.
    const std::vector<ImportLine> bad = {at(0, 2, "05"),
                                         ImportLine{line(pid + 99, ana, "06"), std::nullopt}};
    // Any exception type passes, since this case asks only that the call fails and what it leaves
    // behind.
    EXPECT_ANY_THROW(s().guardar_importacion(more, bad));
    EXPECT_FALSE(s().find_beneficiario_by_rif("V4").has_value());
    EXPECT_EQ(s().get_retenciones_periodo(pid).size(), 3u);
}

TEST_P(StorageTest, DeletionEmptiesOnlyItsPeriod) {
    const auto pid = periodo(2026, 3);
    const auto other = periodo(2026, 4);
    const auto ana = benef("V1", "ANA");
    // One line in each period, so that a deletion without its period condition would show in the
    // other.
    s().insertar_retenciones_batch({line(pid, ana, "01"), line(other, ana, "02")});
    s().eliminar_retenciones_periodo(pid);
    EXPECT_TRUE(s().get_retenciones_periodo(pid).empty());
    EXPECT_EQ(s().get_retenciones_periodo(other).size(), 1u);
    EXPECT_EQ(s().get_all_periodos().size(), 2u);  // the period itself stays
    EXPECT_TRUE(s().find_beneficiario_by_rif("V1").has_value());
}

STORAGE_BACK_ENDS(StorageTest);

// --- The back end in use -------------------------------------------------------------------------

class StorageSwitch : public testing::BaseDirTest {
protected:
    // Gives the two back ends different agent names, so that reading the configuration tells which
    // one answered. The free functions init_db and update_config act on the file here, because no
    // test has switched yet.
    void SetUp() override {
        BaseDirTest::SetUp();
        std::string why_not;
        const auto settings = server_database(why_not);
        if (!settings) GTEST_SKIP() << why_not;
        settings_ = *settings;
        // The last argument is a text the tests can look for afterwards: it must not turn up in
        // the description of the storage.
        pg_ = std::make_shared<PgStorage>(settings_, kSchema, "secreto");
        pg_->init_db();
        pg_->update_config({{"nombre_agente", std::string("EN EL SERVIDOR")}});
        init_db();
        update_config({{"nombre_agente", std::string("EN EL ARCHIVO")}});
    }
    // The back end in use is shared by the whole process. It goes back to the file before the base
    // class cleans up, or the next test would start on this one's server. It also runs after a
    // skipped SetUp.
    void TearDown() override {
        usar_archivo();
        BaseDirTest::TearDown();
    }

    PgSettings settings_;
    // Shared, because the switch keeps its own reference while this storage is in use.
    std::shared_ptr<PgStorage> pg_;
};

TEST_F(StorageSwitch, FreeFunctionsReachTheBackEndInUse) {
    EXPECT_TRUE(archivo_en_uso());
    EXPECT_EQ(storage()->descripcion(), get_db_path());

    usar_storage(pg_);
    EXPECT_FALSE(archivo_en_uso());
    EXPECT_EQ(get_config().get_text("nombre_agente"), "EN EL SERVIDOR");
    // Made through the free function and read back below through pg_ directly, which proves where
    // the row went.
    get_or_create_periodo(2026, 5);
    EXPECT_EQ(column(pg_->get_all_periodos(), "periodo"), (std::vector<std::string>{"202605"}));
    const std::string desc = storage()->descripcion();
    EXPECT_EQ(desc, "servidor 127.0.0.1:" + settings_.port + ", base " + settings_.database +
                        ", esquema agente 1");
    // The description may be shown to people, so it names host, port, database and schema but not
    // the password.
    EXPECT_EQ(desc.find("secreto"), std::string::npos);

    usar_archivo();
    EXPECT_TRUE(archivo_en_uso());
    EXPECT_EQ(get_config().get_text("nombre_agente"), "EN EL ARCHIVO");
    // The period created while the server was in use must not have reached the file too.
    EXPECT_TRUE(get_all_periodos().empty());
}

TEST_F(StorageSwitch, BackEndInUseOutlivesASwitchWhileHeld) {
    usar_storage(pg_);
    // Watches the storage without owning it, so it can tell when the last owner has let go.
    std::weak_ptr<PgStorage> watch = pg_;
    // Drops the fixture's own reference. From here on only the switch keeps the storage alive, and
    // then the one taken below.
    pg_.reset();
    std::shared_ptr<Storage> held = storage();  // as a free function holds it during its call
    usar_archivo();
    // The switch has let go but held remains, so the storage must still exist and answer. This is
    // fatal because the next line would otherwise use a destroyed object.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(held->get_config().get_text("nombre_agente"), "EN EL SERVIDOR");
    held.reset();
    // With held released no owner is left. A storage still alive here would mean that some
    // reference had been kept behind.
    EXPECT_TRUE(watch.expired());
}

// The folder's files, each with its bytes.
std::vector<std::pair<std::string, std::string>> folder_contents(const std::filesystem::path& dir) {
    // Names and bytes together, so that a changed file, a new one and a missing one all make two
    // snapshots differ. Subfolders are not entered.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace_back(e.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // A directory iterator promises no order, so without sorting two equal folders could compare
    // as different.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(StorageSwitch, FileOnlyOperationsAreRefusedWhileTheServerIsInUse) {
    // Still goes to the file, as the switch comes later; the snapshot below therefore holds a
    // database with content that could be harmed.
    get_or_create_periodo(2026, 3);
    // Taken before the switch and compared at the end, so everything done between the two must
    // leave the folder byte for byte alike. Even a side file left by SQLite would show.
    const auto before = folder_contents(base());
    usar_storage(pg_);

    // The operations of the interface reach the server and leave the file alone.
    const std::int64_t on_server = get_or_create_periodo(2026, 4).get_int("id");
    // One entry is written through the switch and one is expected back, so the history read below
    // is the server's.
    registrar_xml(on_server, "a.xml", "/a.xml", 1, 1.0, 1.0);
    EXPECT_EQ(get_historial_xml().size(), 1u);
    get_resumen_por_concepto(on_server);
    listar_retenciones_periodo(on_server);
    quitar_retenciones_periodo(on_server);
    set_mes_inicio_ejercicio(4);
    EXPECT_FALSE(find_beneficiario_by_name("ANA").has_value());
    set_ajustes_agente({{AJUSTE_TELEFONO, "0212"}});
    EXPECT_TRUE(get_comprobantes_emitidos().empty());
    EXPECT_TRUE(get_mapeos().empty());
    // The import's restore point is the file's: a server agent's import takes none (its
    // transaction stores all or nothing), and no copy is taken ahead.
    EXPECT_NO_THROW(backup_db());
    anticipar_backup();
    // Waits for any copy under way in the background, because one that ended after the last
    // snapshot would go unnoticed.
    backup_steps::wait_for_copy_ahead();

    // Those about the file itself are refused.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"look at the file", [] { inspect_db_file(); }},
        {"the file's back end itself", [] { SqliteStorage().get_config(); }},
    };
    const std::string refused =
        "Esta operacion todavia no esta disponible con el servidor de la oficina";
    for (const auto& [name, run] : operations) {
        try {
            run();
            // Reached only when run() returns normally. It records the failure without stopping,
            // so the remaining operations are still tried.
            ADD_FAILURE() << name << ": not refused";
        } catch (const std::runtime_error& e) {
            // Looks for the refusal inside the message, which leaves room for other words around
            // it. Another runtime_error, such as one from a failed connection, does not pass as a
            // refusal.
            EXPECT_NE(std::string(e.what()).find(refused), std::string::npos)
                << name << ": " << e.what();
        }
    }
    EXPECT_EQ(folder_contents(base()), before);

    // The same calls work again once the file is in use, so the refusals came from the switch and
    // not from the state of the file.
    usar_archivo();
    EXPECT_NO_THROW(get_historial_xml());
    EXPECT_NO_THROW(SqliteStorage().get_config());
}

}  // namespace
}  // namespace quorvi
