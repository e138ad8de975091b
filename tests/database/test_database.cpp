#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "raw_sql.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using testing::BaseDirTest;
using testing::make_tm;

// --- Helpers -------------------------------------------------------------------------------------

using testing::raw;
using testing::strings;

std::int64_t count(const std::string& sql) {
    SQLite::Database db = raw();
    return db.execAndGet(sql).getInt64();
}

std::vector<std::string> keys_of(const Record& r) {
    std::vector<std::string> k;
    for (std::size_t i = 0; i < r.size(); ++i) k.push_back(r.key_at(i));
    return k;
}

BatchEntry line(std::int64_t pid, std::int64_t bid, const std::string& fecha,
                const std::string& cod = "002", double monto = 1000, double ret = 30) {
    return BatchEntry{
        pid, bid, "F-1", "C-1", fecha, cod, monto, 3.0, ret, 0.0, "IMPORTADO_MEDICOS"};
}

std::vector<std::int64_t> ids_of(const std::vector<Record>& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.get_int("id"));
    return ids;
}

class DbTest : public BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
    }
    std::int64_t periodo(int anio, int mes) {
        return get_or_create_periodo(anio, mes).get_int("id");
    }
    std::int64_t benef(const std::string& rif, const std::string& nombre) {
        return get_or_create_beneficiario(rif, nombre).get_int("id");
    }
};

// --- Location and clock --------------------------------------------------------------------------

TEST(BaseDir, DefaultsToTheExecutablesFolder) {
    set_base_dir({});
    EXPECT_EQ(_base_dir(), fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(fs::path(get_db_path()), _base_dir() / "quorvi_retenciones.db");
}

TEST_F(BaseDirTest, DbPathFollowsTheBaseDirectory) {
    EXPECT_EQ(fs::path(get_db_path()), base() / "quorvi_retenciones.db");
}

TEST_F(BaseDirTest, TimestampComesFromTheReplaceableClock) {
    set_clock([] { return make_tm(2026, 1, 5, 7, 8, 9); });
    EXPECT_EQ(timestamp_now(), "2026-01-05 07:08:09");
    set_clock({});
    EXPECT_EQ(timestamp_now().size(), 19u);
}

// --- First start ---------------------------------------------------------------------------------

struct ColumnSpec {
    const char* name;
    const char* type;
    bool notnull;
    const char* dflt;  // as the engine reports it; nullptr for none
    int pk;
};

struct TableSpec {
    const char* name;
    std::vector<ColumnSpec> columns;
};

const std::vector<TableSpec>& schema() {
    static const std::vector<TableSpec> tables = {
        {"configuracion",
         {{"id", "INTEGER", false, nullptr, 1},
          {"rif_agente", "TEXT", true, "'J000000000'", 0},
          {"nombre_agente", "TEXT", true, "'FUNDACION ZARVELIA'", 0},
          {"valor_ut", "REAL", true, "43.00", 0},
          {"factor_minimo", "REAL", true, "83.3333", 0},
          {"ruta_salida_xml", "TEXT", false, "''", 0},
          {"prefijo_factura_medicos", "TEXT", false, "''", 0},
          {"updated_at", "TEXT", false, nullptr, 0}}},
        {"beneficiarios",
         {{"id", "INTEGER", false, nullptr, 1},
          {"rif", "TEXT", true, nullptr, 0},
          {"nombre", "TEXT", true, nullptr, 0},
          {"tipo_persona", "TEXT", true, "'PNR'", 0},
          {"categoria", "TEXT", false, "'MEDICO'", 0},
          {"activo", "INTEGER", false, "1", 0},
          {"created_at", "TEXT", false, "datetime('now','localtime')", 0},
          {"updated_at", "TEXT", false, nullptr, 0}}},
        {"periodos",
         {{"id", "INTEGER", false, nullptr, 1},
          {"periodo", "TEXT", true, nullptr, 0},
          {"anio", "INTEGER", true, nullptr, 0},
          {"mes", "INTEGER", true, nullptr, 0},
          {"valor_ut", "REAL", true, "43.00", 0},
          {"estado", "TEXT", false, "'ABIERTO'", 0},
          {"fecha_declaracion", "TEXT", false, nullptr, 0},
          {"created_at", "TEXT", false, "datetime('now','localtime')", 0}}},
        {"retenciones",
         {{"id", "INTEGER", false, nullptr, 1},
          {"periodo_id", "INTEGER", true, nullptr, 0},
          {"beneficiario_id", "INTEGER", true, nullptr, 0},
          {"numero_factura", "TEXT", true, nullptr, 0},
          {"numero_control", "TEXT", true, nullptr, 0},
          {"fecha_operacion", "TEXT", true, nullptr, 0},
          {"codigo_concepto", "TEXT", true, "'002'", 0},
          {"monto_operacion", "REAL", true, "0", 0},
          {"porcentaje_retencion", "REAL", true, "3", 0},
          {"monto_retenido", "REAL", true, "0", 0},
          {"sustraendo", "REAL", false, "0", 0},
          {"origen", "TEXT", false, "'MANUAL'", 0},
          {"seleccionado", "INTEGER", false, "1", 0},
          {"created_at", "TEXT", false, "datetime('now','localtime')", 0}}},
        {"xml_generados",
         {{"id", "INTEGER", false, nullptr, 1},
          {"periodo_id", "INTEGER", true, nullptr, 0},
          {"fecha_generacion", "TEXT", true, nullptr, 0},
          {"nombre_archivo", "TEXT", true, nullptr, 0},
          {"ruta_archivo", "TEXT", true, nullptr, 0},
          {"total_registros", "INTEGER", false, "0", 0},
          {"total_monto_operacion", "REAL", false, "0", 0},
          {"total_monto_retenido", "REAL", false, "0", 0}}},
        {"codigos_concepto",
         {{"codigo", "TEXT", false, nullptr, 1},
          {"descripcion", "TEXT", true, nullptr, 0},
          {"porcentaje_pnr", "REAL", false, "0", 0},
          {"porcentaje_pjd", "REAL", false, "0", 0},
          {"tiene_sustraendo", "INTEGER", false, "0", 0}}},
    };
    return tables;
}

class Schema : public BaseDirTest {};

TEST_F(Schema, FirstStartCreatesTheSixTablesInOrder) {
    ASSERT_FALSE(fs::exists(get_db_path()));
    init_db();
    std::vector<std::string> expected;
    for (const auto& t : schema()) expected.push_back(t.name);
    // Then the facts of the concept codes and the settings kept outside the configuration row.
    expected.insert(expected.end(), {"conceptos_decreto", "ajustes"});
    EXPECT_EQ(
        strings("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                "ORDER BY rowid"),
        expected);
}

TEST_F(Schema, EveryTableHasItsColumnsTypesAndDefaults) {
    init_db();
    SQLite::Database db = raw();
    for (const auto& t : schema()) {
        SCOPED_TRACE(t.name);
        SQLite::Statement st(
            db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
        st.bind(1, t.name);
        std::size_t i = 0;
        while (st.executeStep()) {
            ASSERT_LT(i, t.columns.size()) << "extra column " << st.getColumn(0).getString();
            const ColumnSpec& c = t.columns[i++];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(st.getColumn(0).getString(), c.name);
            EXPECT_EQ(st.getColumn(1).getString(), c.type);
            EXPECT_EQ(st.getColumn(2).getInt() != 0, c.notnull);
            if (c.dflt)
                EXPECT_EQ(st.getColumn(3).getString(), c.dflt);
            else
                EXPECT_TRUE(st.getColumn(3).isNull());
            EXPECT_EQ(st.getColumn(4).getInt(), c.pk);
        }
        EXPECT_EQ(i, t.columns.size());
    }
}

TEST_F(Schema, KeysAutoincrementExceptConfiguracionAndUniqueKeysHold) {
    init_db();
    for (const char* table : {"beneficiarios", "periodos", "retenciones", "xml_generados"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") + table +
                        "' AND sql LIKE '%AUTOINCREMENT%'"),
                  1);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'configuracion' AND sql LIKE "
                    "'%AUTOINCREMENT%'"),
              0);
    EXPECT_EQ(
        strings("SELECT \"table\" || '.' || \"from\" || '>' || \"to\" FROM pragma_foreign_key_list("
                "'retenciones') ORDER BY \"from\""),
        (std::vector<std::string>{"beneficiarios.beneficiario_id>id", "periodos.periodo_id>id"}));
    EXPECT_EQ(
        strings(
            "SELECT \"table\" || '.' || \"from\" FROM pragma_foreign_key_list('xml_generados')"),
        std::vector<std::string>{"periodos.periodo_id"});
    get_or_create_beneficiario("V123456789", "A");
    SQLite::Database db = raw();
    EXPECT_THROW(db.exec("INSERT INTO beneficiarios (rif, nombre) VALUES ('V123456789', 'B')"),
                 SQLite::Exception);
}

TEST_F(Schema, FirstStartCreatesTheTwoIndexes) {
    init_db();
    EXPECT_EQ(
        strings(
            "SELECT name || ':' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
            "NULL ORDER BY rowid"),
        (std::vector<std::string>{"idx_ret_periodo:retenciones", "idx_ret_benef:retenciones"}));
    EXPECT_EQ(strings("SELECT name FROM pragma_index_info('idx_ret_periodo')"),
              std::vector<std::string>{"periodo_id"});
    EXPECT_EQ(strings("SELECT name FROM pragma_index_info('idx_ret_benef')"),
              std::vector<std::string>{"beneficiario_id"});
}

TEST_F(Schema, FirstStartSeedsTheConfiguration) {
    init_db();
    ConfigRecord c = get_config();
    EXPECT_EQ(keys_of(c), (std::vector<std::string>{"id", "rif_agente", "nombre_agente", "valor_ut",
                                                    "factor_minimo", "ruta_salida_xml",
                                                    "prefijo_factura_medicos", "updated_at"}));
    EXPECT_EQ(c.at("id"), Value{std::int64_t{1}});
    EXPECT_EQ(c.at("rif_agente"), Value{std::string("J000000000")});
    EXPECT_EQ(c.at("nombre_agente"), Value{std::string("FUNDACION ZARVELIA")});
    EXPECT_EQ(c.at("valor_ut"), Value{43.0});
    EXPECT_EQ(c.at("factor_minimo"), Value{83.3333});
    EXPECT_EQ(c.at("ruta_salida_xml"), Value{std::string()});
    EXPECT_EQ(c.at("prefijo_factura_medicos"), Value{std::string()});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(c.at("updated_at")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM configuracion"), 1);
}

TEST_F(Schema, FirstStartSeedsTheCatalogue) {
    init_db();
    // The ten rows of the first seed come first; 022, 046 and 066 carry SENIAT's meaning. The
    // other 76 codes of the decree follow (their rows are checked with the concept codes).
    std::vector<std::string> rows = strings(
        "SELECT codigo || '|' || descripcion || '|' || porcentaje_pnr || '|' || "
        "porcentaje_pjd || '|' "
        "|| tiene_sustraendo FROM codigos_concepto ORDER BY rowid");
    EXPECT_EQ(rows.size(), 86u);
    rows.resize(10);
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "001|Sueldos y Salarios|0.0|0.0|0",
                  "002|Honorarios Prof. No Mercantiles (PNR)|3.0|5.0|1",
                  "003|Honorarios Prof. No Mercantiles (PNNR)|34.0|0.0|0",
                  "004|Honorarios Prof. No Mercantiles (PJD)|5.0|5.0|0",
                  "005|Honorarios Prof. No Mercantiles (PJND)|34.0|0.0|0",
                  "022|Intereses de capitales tomados en prestamo e invertidos en la produccion "
                  "de la renta (PNNR)|3.0|0.0|0",
                  "046|Premios de loterias y de hipodromos (PNNR)|3.0|0.0|0",
                  "053|Servicios contratados (PNR)|1.0|0.0|1",
                  "055|Servicios contratados (PJD)|0.0|2.0|0",
                  "066|Pagos de emisoras de tarjetas de credito o consumo por venta de bienes y "
                  "servicios u otro concepto (PNNR)|0.0|1.0|0",
              }));
    // Rates are reals and the flag an integer, whatever form the seed took.
    EXPECT_EQ(strings("SELECT DISTINCT typeof(porcentaje_pnr) || typeof(porcentaje_pjd) || "
                      "typeof(tiene_sustraendo) "
                      "FROM codigos_concepto"),
              std::vector<std::string>{"realrealinteger"});
}

TEST_F(Schema, FileReportsJournalModeWal) {
    init_db();
    SQLite::Database db(get_db_path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

TEST_F(Schema, ConnectionEnforcesForeignKeys) {
    init_db();
    auto db = get_connection();
    EXPECT_EQ(db->execAndGet("PRAGMA foreign_keys").getInt(), 1);
}

// --- Second start --------------------------------------------------------------------------------

std::vector<std::string> dump() {
    std::vector<std::string> rows;
    for (const char* t : {"configuracion", "beneficiarios", "periodos", "retenciones",
                          "xml_generados", "codigos_concepto"}) {
        SQLite::Database db = raw();
        SQLite::Statement st(db, std::string("SELECT * FROM ") + t + " ORDER BY rowid");
        while (st.executeStep()) {
            std::string row = t;
            for (int i = 0; i < st.getColumnCount(); ++i) row += "|" + st.getColumn(i).getString();
            rows.push_back(row);
        }
    }
    return rows;
}

TEST_F(DbTest, SecondStartChangesNothing) {
    const auto pid = periodo(2026, 3);
    insertar_retenciones_batch({line(pid, benef("V1", "ANA"), "01/03/2026")});
    update_config({{"valor_ut", 50.0}});
    const auto before = dump();
    init_db();
    EXPECT_EQ(dump(), before);
}

struct SecondStartCase {
    const char* name;
    const char* edit;   // what a person did to the file by hand
    const char* check;  // query over the file after the second start
    std::vector<std::string> expected;
};

void PrintTo(const SecondStartCase& c, std::ostream* os) { *os << c.name; }

class SecondStart : public DbTest, public ::testing::WithParamInterface<SecondStartCase> {};

TEST_P(SecondStart, RepairsOnlyWhatIsMissing) {
    const auto& c = GetParam();
    raw().exec(c.edit);
    init_db();
    EXPECT_EQ(strings(c.check), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondStart,
    ::testing::Values(
        SecondStartCase{
            "ChangedCatalogueRowKept",
            "UPDATE codigos_concepto SET descripcion = 'Mio', tiene_sustraendo = 0 WHERE codigo = "
            "'002'",
            "SELECT descripcion || tiene_sustraendo FROM codigos_concepto WHERE codigo = '002'",
            {"Mio0"}},
        SecondStartCase{
            "DeletedCatalogueRowRestored",
            "DELETE FROM codigos_concepto WHERE codigo = '053'",
            "SELECT descripcion || '|' || porcentaje_pnr || '|' || tiene_sustraendo FROM "
            "codigos_concepto WHERE codigo = '053'",
            {"Servicios contratados (PNR)|1.0|1"}},
        SecondStartCase{"EmptiedConfigurationReseeded",
                        "DELETE FROM configuracion",
                        "SELECT id || '|' || rif_agente || '|' || valor_ut FROM configuracion",
                        {"1|J000000000|43.0"}},
        SecondStartCase{"ConfigurationWithAnotherIdLeftUnseeded",
                        "UPDATE configuracion SET id = 2",
                        "SELECT id FROM configuracion",
                        {"2"}},
        SecondStartCase{"ChangedConfigurationKept",
                        "UPDATE configuracion SET valor_ut = 9.5",
                        "SELECT valor_ut FROM configuracion",
                        {"9.5"}},
        SecondStartCase{"DroppedIndexRecreated",
                        "DROP INDEX idx_ret_benef",
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
                        "'idx_ret%' ORDER BY name",
                        {"idx_ret_benef", "idx_ret_periodo"}}));

TEST_F(DbTest, InitCompletesAPartialFile) {
    {
        SQLite::Database db = raw();
        db.exec(
            "DROP TABLE xml_generados; DROP TABLE codigos_concepto; DROP INDEX idx_ret_periodo; "
            "DELETE FROM configuracion");
    }
    init_db();
    EXPECT_EQ(
        count(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
        8);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_ret_%'"),
        2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM codigos_concepto"), 86);
    EXPECT_EQ(get_config().get_text("nombre_agente"), "FUNDACION ZARVELIA");
}

TEST_F(DbTest, ConfigurationWithAnotherIdGivesEmptyConfigAndIgnoresUpdates) {
    raw().exec("UPDATE configuracion SET id = 2");
    EXPECT_TRUE(get_config().empty());
    const auto before = dump();
    update_config({{"valor_ut", 99.0}});
    EXPECT_EQ(dump(), before);
    // A new period then falls back to the default tax unit.
    EXPECT_EQ(get_or_create_periodo(2026, 1).at("valor_ut"), Value{43.0});
}

// --- Configuration -------------------------------------------------------------------------------

TEST_F(DbTest, UpdateConfigWritesValuesAndTheClocksTimestamp) {
    set_clock([] { return make_tm(2026, 2, 3, 4, 5, 6); });
    update_config({{"rif_agente", std::string("J123456789")},
                   {"nombre_agente", std::string("ACME")},
                   {"valor_ut", 9.5},
                   {"ruta_salida_xml", std::string("/tmp/x")}});
    ConfigRecord c = get_config();
    EXPECT_EQ(c.get_text("rif_agente"), "J123456789");
    EXPECT_EQ(c.get_text("nombre_agente"), "ACME");
    EXPECT_EQ(c.at("valor_ut"), Value{9.5});
    EXPECT_EQ(c.get_text("ruta_salida_xml"), "/tmp/x");
    EXPECT_EQ(c.get_text("updated_at"), "2026-02-03 04:05:06");

    set_clock([] { return make_tm(2026, 2, 3, 4, 5, 7); });
    update_config({{"ruta_salida_xml", std::string("/otra")}});
    c = get_config();
    EXPECT_EQ(c.get_text("ruta_salida_xml"), "/otra");
    EXPECT_EQ(c.get_text("updated_at"), "2026-02-03 04:05:07");
    EXPECT_EQ(c.get_text("rif_agente"), "J123456789");
}

TEST_F(DbTest, UpdateConfigBindsValuesOfEveryKind) {
    update_config({{"ruta_salida_xml", std::string("a'; DROP TABLE periodos; --")},
                   {"prefijo_factura_medicos", {}}});
    ConfigRecord c = get_config();
    EXPECT_EQ(c.get_text("ruta_salida_xml"), "a'; DROP TABLE periodos; --");
    EXPECT_TRUE(c.is_null("prefijo_factura_medicos"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'periodos'"), 1);
}

TEST_F(DbTest, UpdateConfigWithAnUnknownNameThrowsAndChangesNothing) {
    const auto before = dump();
    for (const char* bad : {"no_existe", "valor_ut = 0, rif_agente", "valor_ut\" = 0 --", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(update_config({{"valor_ut", 1.0}, {bad, 0.0}}), std::invalid_argument);
        EXPECT_EQ(dump(), before);
    }
}

// --- Periods -------------------------------------------------------------------------------------

TEST_F(DbTest, PeriodIsCreatedOnceWithDefaults) {
    PeriodRecord p = get_or_create_periodo(2026, 3);
    EXPECT_EQ(keys_of(p), (std::vector<std::string>{"id", "periodo", "anio", "mes", "valor_ut",
                                                    "estado", "fecha_declaracion", "created_at"}));
    EXPECT_EQ(p.get_text("periodo"), "202603");
    EXPECT_EQ(p.at("anio"), Value{std::int64_t{2026}});
    EXPECT_EQ(p.at("mes"), Value{std::int64_t{3}});
    EXPECT_EQ(p.at("valor_ut"), Value{43.0});
    EXPECT_EQ(p.get_text("estado"), "ABIERTO");
    EXPECT_TRUE(p.is_null("fecha_declaracion"));
    EXPECT_EQ(p.get_text("created_at").size(), 19u);

    PeriodRecord again = get_or_create_periodo(2026, 3, 77.0);
    EXPECT_EQ(again.get_int("id"), p.get_int("id"));
    EXPECT_EQ(again.at("valor_ut"), Value{43.0});
    EXPECT_EQ(count("SELECT COUNT(*) FROM periodos"), 1);
}

TEST_F(DbTest, NewPeriodTakesTheTaxUnitOfItsMoment) {
    const auto old_id = periodo(2026, 1);
    update_config({{"valor_ut", 50.0}});
    EXPECT_EQ(get_or_create_periodo(2026, 1).at("valor_ut"), Value{43.0});
    EXPECT_EQ(get_or_create_periodo(2026, 1).get_int("id"), old_id);
    EXPECT_EQ(get_or_create_periodo(2026, 2).at("valor_ut"), Value{50.0});
    EXPECT_EQ(get_or_create_periodo(2026, 4, 61.25).at("valor_ut"), Value{61.25});
}

TEST_F(DbTest, PeriodsAreListedLatestFirst) {
    for (auto [a, m] : {std::pair{2025, 12}, {2026, 3}, {2026, 2}, {10000, 1}}) periodo(a, m);
    std::vector<std::string> keys;
    for (const auto& p : get_all_periodos()) keys.push_back(p.get_text("periodo"));
    // Keys compare as text: a five-digit year has a longer key that sorts by its first digits.
    EXPECT_EQ(keys, (std::vector<std::string>{"202603", "202602", "202512", "1000001"}));
}

// --- Beneficiaries -------------------------------------------------------------------------------

struct RifCase {
    const char* given;
    const char* stored;
};

class BeneficiaryRif : public DbTest, public ::testing::WithParamInterface<RifCase> {};

TEST_P(BeneficiaryRif, IsStoredNormalised) {
    BeneficiaryRecord b = get_or_create_beneficiario(GetParam().given, "x");
    EXPECT_EQ(b.get_text("rif"), GetParam().stored);
    EXPECT_EQ(get_or_create_beneficiario(GetParam().stored, "y").get_int("id"), b.get_int("id"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BeneficiaryRif,
                         ::testing::Values(RifCase{" j-12.345.678-9 ", "J123456789"},
                                           RifCase{"\xC2\xA0v-1234567-8\t", "V12345678"},
                                           RifCase{"E 123", "E 123"}));

TEST_F(DbTest, BeneficiaryKeepsItsFirstNameKindAndCategory) {
    BeneficiaryRecord b =
        get_or_create_beneficiario("V-12345678-9", "  josé pérez ", "PJD", "EMPRESA");
    EXPECT_EQ(keys_of(b),
              (std::vector<std::string>{"id", "rif", "nombre", "tipo_persona", "categoria",
                                        "activo", "created_at", "updated_at"}));
    EXPECT_EQ(b.get_text("nombre"), "JOSÉ PÉREZ");
    EXPECT_EQ(b.get_text("tipo_persona"), "PJD");
    EXPECT_EQ(b.get_text("categoria"), "EMPRESA");
    EXPECT_EQ(b.at("activo"), Value{std::int64_t{1}});
    EXPECT_TRUE(b.is_null("updated_at"));

    BeneficiaryRecord again = get_or_create_beneficiario("v123456789", "OTRO", "PNR", "MEDICO");
    EXPECT_EQ(again.get_int("id"), b.get_int("id"));
    EXPECT_EQ(again.get_text("nombre"), "JOSÉ PÉREZ");
    EXPECT_EQ(again.get_text("tipo_persona"), "PJD");
    EXPECT_EQ(get_or_create_beneficiario("V2", "ana").get_text("tipo_persona"), "PNR");
    EXPECT_EQ(get_or_create_beneficiario("V3", "ana").get_text("categoria"), "MEDICO");
}

TEST_F(DbTest, BeneficiaryNameIsStoredComposed) {
    // "José Nuñez" typed with combining accents after "e" and "n".
    const std::string typed =
        "Jose\xCC\x81 Nun\xCC\x83"
        "ez";
    const std::string composed =
        "JOS\xC3\x89 NU\xC3\x91"
        "EZ";
    EXPECT_EQ(get_or_create_beneficiario("V1", typed).get_text("nombre"), composed);
}

TEST_F(DbTest, BeneficiariesAreListedByName) {
    benef("V3", "carlos");
    benef("V1", "Ana");
    benef("V2", "beatriz");
    benef("V4", "ANA");
    std::vector<std::string> rifs;
    for (const auto& b : get_all_beneficiarios()) rifs.push_back(b.get_text("rif"));
    EXPECT_EQ(rifs, (std::vector<std::string>{"V1", "V4", "V2", "V3"}));
    EXPECT_EQ(get_all_beneficiarios(false).size(), 4u);
    raw().exec("UPDATE beneficiarios SET activo = 0 WHERE rif = 'V2'");
    EXPECT_EQ(get_all_beneficiarios(true).size(), 3u);
    EXPECT_EQ(get_all_beneficiarios(false).size(), 4u);
}

struct FindCase {
    const char* name;
    const char* needle;
    const char* found_rif;  // nullptr: no record
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindByName : public DbTest, public ::testing::WithParamInterface<FindCase> {
protected:
    void SetUp() override {
        DbTest::SetUp();
        benef("V1", "MARIA 50% DESCUENTO");
        benef("V2", "JUAN PEREZ");
        benef("V3", "ANA_MARIA");
        benef("V4", "JUAN GOMEZ");
        benef("V5", "C:\\RUTA");
        benef("V6", "ÑANDU");
        benef("V7", "JOSE\xCC\x81 LUIS");  // E and a combining acute accent
        // A row stored decomposed before names were normalised when stored.
        raw().exec("INSERT INTO beneficiarios (rif, nombre) VALUES ('V8', 'RENE\xCC\x81 DIAZ')");
    }
};

TEST_P(FindByName, MatchesPlainTextAnywhere) {
    const auto& c = GetParam();
    auto found = find_beneficiario_by_name(c.needle);
    if (!c.found_rif) {
        EXPECT_FALSE(found.has_value()) << found->get_text("rif");
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->get_text("rif"), c.found_rif);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindByName,
    ::testing::Values(
        FindCase{"PartInLowerCase", "  perez ", "V2"}, FindCase{"LowestIdOfSeveral", "juan", "V2"},
        FindCase{"EmptyMatchesFirst", "", "V1"}, FindCase{"BlankMatchesFirst", " \t\xC2\xA0", "V1"},
        FindCase{"PercentIsPlain", "%", "V1"},
        FindCase{"PercentNotWildcard", "JUAN%GOMEZ", nullptr},
        FindCase{"UnderscoreIsPlain", "A_M", "V3"},
        FindCase{"UnderscoreNotWildcard", "N_P", nullptr},
        FindCase{"BackslashIsPlain", "c:\\r", "V5"}, FindCase{"NonAsciiUpperCased", "ñan", "V6"},
        FindCase{"DecomposedFindsComposed", "jose\xCC\x81", "V7"},
        FindCase{"ComposedFindsComposed", "JOSÉ L", "V7"},
        FindCase{"ComposedFindsDecomposed", "rené", "V8"},
        FindCase{"DecomposedFindsDecomposed", "RENE\xCC\x81", "V8"},
        FindCase{"NoMatch", "PEDRO", nullptr}));

TEST_F(DbTest, FindByNameOnAnEmptyTableFindsNothing) {
    EXPECT_FALSE(find_beneficiario_by_name("").has_value());
}

// --- Withholding lines ---------------------------------------------------------------------------

TEST_F(DbTest, BatchIsStoredInListOrderWithDefaults) {
    const auto pid = periodo(2026, 3);
    const auto b = benef("V1", "ANA");
    insertar_retenciones_batch(
        {line(pid, b, "01/03/2026", "002", 1500, 15), line(pid, b, "01/03/2026", "055")});
    auto rows = get_retenciones_periodo(pid);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(keys_of(rows[0]),
              (std::vector<std::string>{"id", "periodo_id", "beneficiario_id", "numero_factura",
                                        "numero_control", "fecha_operacion", "codigo_concepto",
                                        "monto_operacion", "porcentaje_retencion", "monto_retenido",
                                        "sustraendo", "origen", "seleccionado", "created_at", "rif",
                                        "nombre", "tipo_persona"}));
    EXPECT_LT(rows[0].get_int("id"), rows[1].get_int("id"));
    EXPECT_EQ(rows[0].get_text("codigo_concepto"), "002");
    EXPECT_EQ(rows[0].at("monto_operacion"), Value{1500.0});
    EXPECT_EQ(rows[0].at("monto_retenido"), Value{15.0});
    EXPECT_EQ(rows[0].get_text("origen"), "IMPORTADO_MEDICOS");
    EXPECT_EQ(rows[0].at("seleccionado"), Value{std::int64_t{1}});
    EXPECT_EQ(rows[0].get_text("rif"), "V1");
    EXPECT_EQ(rows[0].get_text("nombre"), "ANA");
    EXPECT_EQ(rows[0].get_text("tipo_persona"), "PNR");
}

// New beneficiaries and lines of an import: lines name a new beneficiary by its index, and a RIF
// stored since the import read (by another copy) keeps its row instead of getting a second one.
TEST_F(DbTest, ImportStoresNewBeneficiariesAndTheirLinesTogether) {
    const auto pid = periodo(2026, 3);
    const auto ana = benef("V1", "ANA");
    const auto luis = benef("V3", "LUIS");  // stored meanwhile: named new below as well
    const std::vector<NewBeneficiary> nuevos = {
        {"V2", "PEDRO", "PNR", "MEDICO"},
        {"V3", "OTRO NOMBRE", "PJD", "EMPRESA"},
        {"J4", "ACME", "PJD", "EMPRESA"},
    };
    auto at = [&](std::int64_t bid, std::optional<std::size_t> nuevo, const std::string& fac) {
        ImportLine l{line(pid, bid, "01/03/2026"), nuevo};
        l.linea.numero_factura = fac;
        return l;
    };
    guardar_importacion(nuevos, {at(0, 2, "F1"), at(ana, std::nullopt, "F2"), at(0, 0, "F3"),
                                 at(0, 1, "F4"), at(0, 2, "F5")});

    const auto bs = get_all_beneficiarios(false);
    ASSERT_EQ(bs.size(), 4u);
    const auto luis_row = find_beneficiario_by_rif("V3");
    ASSERT_TRUE(luis_row.has_value());
    EXPECT_EQ(luis_row->get_int("id"), luis);
    EXPECT_EQ(luis_row->get_text("nombre"), "LUIS");
    const auto acme = find_beneficiario_by_rif("J-4");
    ASSERT_TRUE(acme.has_value());
    EXPECT_EQ(acme->get_text("nombre"), "ACME");
    EXPECT_EQ(acme->get_text("tipo_persona"), "PJD");
    EXPECT_EQ(acme->get_text("categoria"), "EMPRESA");

    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& r : get_retenciones_periodo(pid))
        got.emplace_back(r.get_text("numero_factura"), r.get_text("rif"));
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"F1", "J4"}, {"F2", "V1"}, {"F3", "V2"}, {"F4", "V3"}, {"F5", "J4"}}));
}

TEST_F(DbTest, ImportThatFailsOnALineLeavesNoNewBeneficiary) {
    const auto pid = periodo(2026, 3);
    benef("V1", "ANA");
    ImportLine bad{line(pid + 1, 0, "01/03/2026"), 0};  // no such period
    EXPECT_THROW(guardar_importacion({{"V2", "PEDRO"}}, {ImportLine{line(pid, 0, "d"), 0}, bad}),
                 SQLite::Exception);
    EXPECT_EQ(get_all_beneficiarios(false).size(), 1u);
    EXPECT_TRUE(get_retenciones_periodo(pid).empty());
}

// Lines are written several to a statement: every size around a statement's capacity keeps each
// line, in order, with its own values.
TEST_F(DbTest, BatchOfAnySizeKeepsEveryLineInOrder) {
    const auto pid = periodo(2026, 3);
    const auto b = benef("V1", "ANA");
    std::int64_t stored = 0;
    for (int n : {1, 63, 64, 65, 129, 200}) {
        SCOPED_TRACE(n);
        std::vector<BatchEntry> batch;
        for (int i = 0; i < n; ++i) {
            batch.push_back(line(pid, b, "01/03/2026", "002", 1000 + i, i));
            batch.back().numero_factura = std::to_string(n) + "-" + std::to_string(i);
        }
        insertar_retenciones_batch(batch);
        const auto rows = get_retenciones_periodo(pid);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(stored + n));
        for (int i = 0; i < n; ++i) {
            const Record& r = rows[static_cast<std::size_t>(stored + i)];
            EXPECT_EQ(r.get_text("numero_factura"),
                      batch[static_cast<std::size_t>(i)].numero_factura);
            EXPECT_EQ(r.get_double("monto_operacion"), 1000 + i);
            EXPECT_EQ(r.get_double("monto_retenido"), i);
        }
        stored += n;
    }
}

TEST_F(DbTest, SingleInsertDefaultsItsOrigin) {
    const auto pid = periodo(2026, 3);
    insertar_retencion(pid, benef("V1", "ANA"), "F", "C", "01/03/2026", "002", 10, 3, 0, 0);
    auto rows = get_retenciones_periodo(pid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get_text("origen"), "IMPORTADO");
    EXPECT_THROW(insertar_retencion(pid + 1, 1, "F", "C", "d", "002", 10, 3, 0, 0),
                 SQLite::Exception);
}

TEST_F(DbTest, BatchIsStoredWholeOrNotAtAll) {
    const auto pid = periodo(2026, 3);
    const auto b = benef("V1", "ANA");
    for (auto bad : {line(pid, b + 99, "02/03/2026"), line(pid + 99, b, "02/03/2026")}) {
        try {
            insertar_retenciones_batch(
                {line(pid, b, "01/03/2026"), bad, line(pid, b, "03/03/2026")});
            ADD_FAILURE() << "a line without its period or beneficiary was stored";
        } catch (const SQLite::Exception& e) {
            EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
            // What the user reads is Spanish.
            EXPECT_EQ(texto_error(e).rfind("No se guardo nada: un dato se refiere a un "
                                           "beneficiario o periodo que ya no existe",
                                           0),
                      0u)
                << texto_error(e);
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM retenciones"), 0);
    }
    // The file is usable afterwards: the failed connection left no lock behind.
    insertar_retenciones_batch({line(pid, b, "01/03/2026")});
    EXPECT_EQ(count("SELECT COUNT(*) FROM retenciones"), 1);
}

// Many beneficiaries in one batch are checked as a run of ids: a gap anywhere in the run, or an id
// past either end, still refuses the whole batch.
TEST_F(DbTest, BatchOfManyBeneficiariesRefusesAnyMissingOne) {
    const auto pid = periodo(2026, 3);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 200; ++i) ids.push_back(benef("V" + std::to_string(i), "B"));
    const std::int64_t gap = ids[100];
    {
        auto db = get_connection();
        db->exec("DELETE FROM beneficiarios WHERE id = " + std::to_string(gap));
    }
    std::vector<BatchEntry> batch;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] != gap) batch.push_back(line(pid, ids[i], "01/03/2026"));
    for (const std::int64_t missing : {gap, ids.front() - 1, ids.back() + 1}) {
        SCOPED_TRACE(missing);
        auto bad = batch;
        bad.push_back(line(pid, missing, "02/03/2026"));
        EXPECT_THROW(insertar_retenciones_batch(bad), SQLite::Exception);
        EXPECT_EQ(count("SELECT COUNT(*) FROM retenciones"), 0);
    }
    insertar_retenciones_batch(batch);
    EXPECT_EQ(count("SELECT COUNT(*) FROM retenciones"), 199);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT created_at) FROM retenciones"), 1);
}

TEST_F(BaseDirTest, EmptyBatchOpensNoConnection) {
    insertar_retenciones_batch({});
    EXPECT_FALSE(fs::exists(get_db_path()));
}

TEST_F(DbTest, LinesAreListedByDateTextThenId) {
    const auto pid = periodo(2026, 2);
    const auto b = benef("V1", "ANA");
    insertar_retenciones_batch({line(pid, b, "10/01/2026"), line(pid, b, "05/02/2026"),
                                line(pid, b, "10/01/2026"), line(pid, b, "05/02/2026")});
    std::vector<std::string> order;
    for (const auto& r : get_retenciones_periodo(pid))
        order.push_back(r.get_text("fecha_operacion") + "#" + r.get_text("id"));
    EXPECT_EQ(order, (std::vector<std::string>{"05/02/2026#2", "05/02/2026#4", "10/01/2026#1",
                                               "10/01/2026#3"}));
    EXPECT_TRUE(get_retenciones_periodo(periodo(2026, 3)).empty());
}

TEST_F(DbTest, ListingOrderMatchesTheEnginesTextOrder) {
    const auto pid = periodo(2026, 2);
    const auto b = benef("V1", "ANA");
    // Short and long texts, shared prefixes, bytes above 0x7F and repeats, in a scrambled order.
    const std::vector<std::string> dates = {
        "05/02/2026", "10/01/2026", "",  "05/02/2026 extra larga", "05/02/2026 extra",
        "\xC3\x91",   "05/02/2026", "Z", "05/02/2026 extra larga", "a",
        "05/02/202",  "\x7F"};
    std::vector<BatchEntry> batch;
    for (int i = 0; i < 300; ++i)
        batch.push_back(line(pid, b, dates[static_cast<std::size_t>(i * 7 % 11 + i % 2)]));
    insertar_retenciones_batch(batch);
    std::vector<std::string> expected =
        strings("SELECT id FROM retenciones WHERE periodo_id = " + std::to_string(pid) +
                " ORDER BY fecha_operacion, id");
    std::vector<std::string> got;
    for (const auto& r : get_retenciones_periodo(pid)) got.push_back(r.get_text("id"));
    EXPECT_EQ(got, expected);
}

TEST_F(DbTest, SelectionByLineAndByPeriod) {
    const auto p1 = periodo(2026, 1);
    const auto p2 = periodo(2026, 2);
    const auto b = benef("V1", "ANA");
    insertar_retenciones_batch({line(p1, b, "01"), line(p1, b, "02"), line(p2, b, "03")});

    toggle_seleccion(2, false);
    EXPECT_EQ(ids_of(get_retenciones_periodo(p1, true)), std::vector<std::int64_t>{1});
    auto all = get_retenciones_periodo(p1);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].at("seleccionado"), Value{std::int64_t{0}});
    toggle_seleccion(2, true);
    EXPECT_EQ(ids_of(get_retenciones_periodo(p1, true)), (std::vector<std::int64_t>{1, 2}));
    toggle_seleccion(999, false);  // no such line: nothing happens

    seleccionar_todos(p1, false);
    EXPECT_TRUE(get_retenciones_periodo(p1, true).empty());
    EXPECT_EQ(ids_of(get_retenciones_periodo(p2, true)), std::vector<std::int64_t>{3});
    seleccionar_todos(p1, true);
    EXPECT_EQ(ids_of(get_retenciones_periodo(p1, true)), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(DbTest, DeletionKeepsHistoryAndNeverReusesIds) {
    const auto p1 = periodo(2026, 1);
    const auto p2 = periodo(2026, 2);
    const auto b = benef("V1", "ANA");
    insertar_retenciones_batch({line(p1, b, "01"), line(p1, b, "02"), line(p2, b, "03")});
    registrar_xml(p1, "f.xml", "/tmp/f.xml", 2, 2000, 60);

    eliminar_retenciones_periodo(p1);
    EXPECT_TRUE(get_retenciones_periodo(p1).empty());
    EXPECT_EQ(ids_of(get_retenciones_periodo(p2)), std::vector<std::int64_t>{3});
    EXPECT_EQ(get_historial_xml(p1).size(), 1u);
    EXPECT_EQ(get_all_periodos().size(), 2u);
    EXPECT_EQ(get_all_beneficiarios().size(), 1u);

    eliminar_retenciones_periodo(p2);
    insertar_retenciones_batch({line(p1, b, "04")});
    EXPECT_EQ(ids_of(get_retenciones_periodo(p1)), std::vector<std::int64_t>{4});
}

// --- Summaries -----------------------------------------------------------------------------------

TEST_F(DbTest, EmptyPeriodSummarisesToZeros) {
    const auto pid = periodo(2026, 1);
    PeriodSummary s = get_resumen_periodo(pid);
    EXPECT_EQ(keys_of(s),
              (std::vector<std::string>{"total_reg", "total_monto", "total_ret", "total_benef"}));
    EXPECT_EQ(s.at("total_reg"), Value{std::int64_t{0}});
    EXPECT_EQ(s.at("total_monto"), Value{0.0});
    EXPECT_EQ(s.at("total_ret"), Value{0.0});
    EXPECT_EQ(s.at("total_benef"), Value{std::int64_t{0}});
    EXPECT_TRUE(get_resumen_por_concepto(pid).empty());
    EXPECT_TRUE(get_resumen_por_beneficiario(pid).empty());
}

class Summaries : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        pid = periodo(2026, 1);
        const auto other = periodo(2026, 2);
        const auto ana = benef("V1", "ANA");
        const auto luis = benef("V2", "LUIS");
        insertar_retenciones_batch(
            {line(pid, ana, "01", "055", 100, 2), line(pid, ana, "02", "002", 100, 3),
             line(pid, ana, "03", "999", 100, 4), line(pid, luis, "04", "002", 500, 15),
             line(other, luis, "05", "002", 7000, 70)});
        toggle_seleccion(2, false);  // deselected lines still count
    }
    std::int64_t pid = 0;
};

TEST_F(Summaries, PeriodTotalsCountEveryLine) {
    PeriodSummary s = get_resumen_periodo(pid);
    EXPECT_EQ(s.at("total_reg"), Value{std::int64_t{4}});
    EXPECT_EQ(s.at("total_monto"), Value{800.0});
    EXPECT_EQ(s.at("total_ret"), Value{24.0});
    EXPECT_EQ(s.at("total_benef"), Value{std::int64_t{2}});
}

TEST_F(Summaries, ByConceptInCodeOrderWithNullForUnknownCodes) {
    auto rows = get_resumen_por_concepto(pid);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(keys_of(rows[0]), (std::vector<std::string>{"codigo_concepto", "descripcion",
                                                          "cantidad", "total_monto", "total_ret"}));
    EXPECT_EQ(rows[0].get_text("codigo_concepto"), "002");
    EXPECT_EQ(rows[0].get_text("descripcion"), "Honorarios Prof. No Mercantiles (PNR)");
    EXPECT_EQ(rows[0].at("cantidad"), Value{std::int64_t{2}});
    EXPECT_EQ(rows[0].at("total_monto"), Value{600.0});
    EXPECT_EQ(rows[0].at("total_ret"), Value{18.0});
    EXPECT_EQ(rows[1].get_text("codigo_concepto"), "055");
    EXPECT_EQ(rows[2].get_text("codigo_concepto"), "999");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[2].at("descripcion")));
    EXPECT_EQ(rows[2].at("cantidad"), Value{std::int64_t{1}});
}

TEST_F(Summaries, ByBeneficiaryLargestAmountFirst) {
    auto rows = get_resumen_por_beneficiario(pid);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(keys_of(rows[0]),
              (std::vector<std::string>{"rif", "nombre", "cantidad", "total_monto", "total_ret"}));
    EXPECT_EQ(rows[0].get_text("nombre"), "LUIS");
    EXPECT_EQ(rows[0].at("cantidad"), Value{std::int64_t{1}});
    EXPECT_EQ(rows[0].at("total_monto"), Value{500.0});
    EXPECT_EQ(rows[1].get_text("rif"), "V1");
    EXPECT_EQ(rows[1].at("cantidad"), Value{std::int64_t{3}});
    EXPECT_EQ(rows[1].at("total_monto"), Value{300.0});
    EXPECT_EQ(rows[1].at("total_ret"), Value{9.0});
}

TEST_F(Summaries, ByBeneficiaryWithIdsOfAnySize) {
    // Beneficiaries written by another program may carry ids far apart.
    raw().exec("INSERT INTO beneficiarios (id, rif, nombre) VALUES (9000000000, 'V9', 'GRANDE')");
    insertar_retenciones_batch(
        {line(pid, 9000000000, "06", "002", 250, 5), line(pid, 9000000000, "07", "002", 250, 5)});
    auto rows = get_resumen_por_beneficiario(pid);
    ASSERT_EQ(rows.size(), 3u);
    // LUIS and GRANDE both total 500: the lower id first.
    EXPECT_EQ(rows[0].get_text("nombre"), "LUIS");
    EXPECT_EQ(rows[1].get_text("nombre"), "GRANDE");
    EXPECT_EQ(rows[1].at("cantidad"), Value{std::int64_t{2}});
    EXPECT_EQ(rows[1].at("total_monto"), Value{500.0});
    EXPECT_EQ(rows[1].at("total_ret"), Value{10.0});
    EXPECT_EQ(rows[2].get_text("nombre"), "ANA");
}

// The exact sum of amounts, each rounded to cents first ("%.2f" rounds the exact binary value to
// even), as the double nearest to it: the total a person gets adding up the amounts as shown.
double exact_total(const std::vector<double>& amounts) {
    __extension__ using Cents = __int128;
    Cents cents = 0;
    for (double a : amounts) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.2f", a);
        Cents c = 0;
        for (const char* p = buf; *p; ++p)
            if (*p >= '0' && *p <= '9') c = c * 10 + (*p - '0');
        cents += buf[0] == '-' ? -c : c;
    }
    char text[48] = {};
    char* p = text + sizeof text - 1;
    Cents c = cents < 0 ? -cents : cents;
    for (int n = 0; c != 0 || n < 3; ++n, c /= 10) {
        if (n == 2) *--p = '.';
        *--p = static_cast<char>('0' + static_cast<int>(c % 10));
    }
    return (cents < 0 ? -1 : 1) * std::strtod(p, nullptr);
}

// Totals are the exact sums of the amounts in cents, whatever the engine's SUM gives (SQLite adds
// doubles, with compensation since 3.43): ten lines of 0.1 total 1, never 0.9999999999999999, and
// each amount counts as shown, rounded to cents (2.675 as 2.67, 1.005 as 1.00).
TEST_F(DbTest, TotalsAreExactSumsInCents) {
    const auto pid = periodo(2026, 1);
    const struct {
        std::int64_t benef;
        const char* code;
        std::vector<double> montos;
        double total;
    } groups[] = {
        {benef("V1", "ANA"), "002", std::vector<double>(10, 0.1), 1.0},
        {benef("V2", "LUIS"), "055", {0.1, 0.2, 2.675, 1.005}, 3.97},
        {benef("V3", "EVA"), "022", std::vector<double>(1000, 1234.56), 1234560.0},
    };
    std::vector<BatchEntry> batch;
    for (const auto& g : groups)
        for (double m : g.montos) batch.push_back(line(pid, g.benef, "01/01/2026", g.code, m, m));
    insertar_retenciones_batch(batch);

    const PeriodSummary s = get_resumen_periodo(pid);
    EXPECT_EQ(s.get_double("total_monto"), 1234564.97);
    EXPECT_EQ(s.get_double("total_ret"), 1234564.97);
    const auto concepts = get_resumen_por_concepto(pid);
    const auto benefs = get_resumen_por_beneficiario(pid);
    ASSERT_EQ(concepts.size(), 3u);
    ASSERT_EQ(benefs.size(), 3u);
    for (const auto& g : groups) {
        SCOPED_TRACE(g.code);
        for (const auto& c : concepts)
            if (c.get_text("codigo_concepto") == g.code) {
                EXPECT_EQ(c.get_double("total_monto"), g.total);
                EXPECT_EQ(c.get_double("total_ret"), g.total);
            }
        for (const auto& b : benefs)
            if (b.get_int("cantidad") == static_cast<std::int64_t>(g.montos.size())) {
                EXPECT_EQ(b.get_double("total_monto"), g.total);
                EXPECT_EQ(b.get_double("total_ret"), g.total);
            }
    }
}

// The listing's join and the period and concept counts are gathered outside the engine's JOIN,
// COUNT(DISTINCT) and GROUP BY: they must equal the engine's own, with amounts whose double sum
// depends on the order of addition, an amount kept as text, a beneficiary id and a code of
// another storage class and one that names no beneficiary. The totals are the exact sums in cents
// of the values the engine's SUM takes.
TEST_F(DbTest, GatheredListingAndTotalsEqualTheEngines) {
    const auto pid = periodo(2026, 1);
    const std::int64_t ids[] = {benef("V1", "ANA"), benef("V2", "LUIS"), benef("V3", "EVA")};
    const double amounts[] = {1e16, 1.0, -1e16, 0.1, 0.2, 0.3, 1e-3, 123456.789, -0.1, 3.0};
    const char* codes[] = {"055", "002", "999", "022"};
    std::vector<BatchEntry> batch;
    for (int i = 0; i < 90; ++i) {
        const double monto = amounts[i % 10] * (1 + i % 7);
        batch.push_back(line(pid, ids[i % 3], "01/01/2026", codes[i % 4], monto, monto * 0.03));
    }
    batch.push_back(line(periodo(2026, 2), ids[0], "01/02/2026", "001", 5, 1));  // another period
    insertar_retenciones_batch(batch);
    raw().exec(
        "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, "
        "numero_control, fecha_operacion, codigo_concepto, monto_operacion, monto_retenido) "
        "VALUES (" +
        std::to_string(pid) + ", 'x1', 'F', 'C', 'd', '002', '12.5abc', '7'), (" +
        std::to_string(pid) + ", 999, 'F', 'C', 'e', '055', 4, 1), (" + std::to_string(pid) + ", " +
        std::to_string(ids[1]) + ", 'F', 'C', 'f', 22, 6, 2)");
    for (std::int64_t rid = 1; rid <= 90; rid += 4) toggle_seleccion(rid, false);

    auto engine = [&](const std::string& sql) {
        SQLite::Database db = raw();
        SQLite::Statement st(db, sql);
        st.bind(1, static_cast<int64_t>(pid));
        std::vector<std::vector<Value>> rows;
        while (st.executeStep()) {
            std::vector<Value>& row = rows.emplace_back();
            for (int i = 0; i < st.getColumnCount(); ++i) {
                const SQLite::Column c = st.getColumn(i);
                switch (c.getType()) {
                    case SQLITE_INTEGER:
                        row.emplace_back(std::int64_t{c.getInt64()});
                        break;
                    case SQLITE_FLOAT:
                        row.emplace_back(c.getDouble());
                        break;
                    case SQLITE_NULL:
                        row.emplace_back();
                        break;
                    default:
                        row.emplace_back(c.getString());
                }
            }
        }
        return rows;
    };
    auto values = [](const Record& r) {
        std::vector<Value> v;
        for (std::size_t i = 0; i < r.size(); ++i) v.push_back(r.value_at(i));
        return v;
    };
    for (bool solo_sel : {false, true}) {
        SCOPED_TRACE(solo_sel);
        const std::string where = std::string(" FROM retenciones WHERE periodo_id = ?") +
                                  (solo_sel ? " AND seleccionado = 1" : "");
        std::vector<std::vector<Value>> listed;
        for (const auto& r : get_retenciones_periodo(pid, solo_sel)) listed.push_back(values(r));
        EXPECT_EQ(engine("SELECT r.*, b.rif, b.nombre, b.tipo_persona FROM retenciones r "
                         "JOIN beneficiarios b ON b.id = r.beneficiario_id WHERE r.periodo_id = ?" +
                         std::string(solo_sel ? " AND r.seleccionado = 1" : "") +
                         " ORDER BY r.fecha_operacion, r.id"),
                  listed);
        // The amounts of each code as the engine's SUM takes them, and their exact totals.
        std::map<Value, std::pair<std::vector<double>, std::vector<double>>> by_code;
        std::vector<double> all_monto, all_ret;
        for (const auto& row : engine("SELECT codigo_concepto, CAST(monto_operacion AS REAL), "
                                      "CAST(monto_retenido AS REAL)" +
                                      where)) {
            auto& [monto, ret] = by_code[row[0]];
            monto.push_back(std::get<double>(row[1]));
            ret.push_back(std::get<double>(row[2]));
            all_monto.push_back(monto.back());
            all_ret.push_back(ret.back());
        }
        const PeriodSummary sum = get_resumen_periodo(pid, solo_sel);
        EXPECT_EQ(engine("SELECT COUNT(*), COUNT(DISTINCT beneficiario_id)" + where),
                  (std::vector<std::vector<Value>>{{sum.at("total_reg"), sum.at("total_benef")}}));
        EXPECT_EQ(sum.at("total_monto"), Value{exact_total(all_monto)});
        EXPECT_EQ(sum.at("total_ret"), Value{exact_total(all_ret)});
        std::vector<std::vector<Value>> concepts, expected;
        for (const auto& r : get_resumen_por_concepto(pid, solo_sel)) concepts.push_back(values(r));
        for (auto row : engine("SELECT g.codigo_concepto, c.descripcion, g.cantidad FROM "
                               "(SELECT codigo_concepto, COUNT(*) AS cantidad" +
                               where +
                               " GROUP BY codigo_concepto) g LEFT JOIN codigos_concepto c "
                               "ON c.codigo = g.codigo_concepto ORDER BY g.codigo_concepto")) {
            row.emplace_back(exact_total(by_code[row[0]].first));
            row.emplace_back(exact_total(by_code[row[0]].second));
            expected.push_back(std::move(row));
        }
        EXPECT_EQ(concepts, expected);
    }
}

// --- History -------------------------------------------------------------------------------------

TEST_F(DbTest, HistoryNewestFirstWithItsPeriodKey) {
    const auto p1 = periodo(2026, 1);
    const auto p2 = periodo(2026, 2);
    registrar_xml(p1, "a.xml", "/o/a.xml", 3, 300.5, 9.25);
    registrar_xml(p1, "a.xml", "/o/a.xml", 4, 400, 12);  // same second: the later row first
    registrar_xml(p2, "b.xml", "/o/b.xml", 1, 1, 0);
    // A row written earlier by the clock, though stored last.
    raw().exec(
        "INSERT INTO xml_generados (periodo_id, fecha_generacion, nombre_archivo, ruta_archivo) "
        "VALUES (" +
        std::to_string(p2) + ", '2000-01-01 00:00:00', 'old.xml', '/o/old.xml')");

    auto all = get_historial_xml();
    EXPECT_EQ(ids_of(all), (std::vector<std::int64_t>{3, 2, 1, 4}));
    EXPECT_EQ(ids_of(get_historial_xml(0)), ids_of(all));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(keys_of(all[0]),
              (std::vector<std::string>{"id", "periodo_id", "fecha_generacion", "nombre_archivo",
                                        "ruta_archivo", "total_registros", "total_monto_operacion",
                                        "total_monto_retenido", "periodo"}));
    EXPECT_EQ(all[0].get_text("periodo"), "202602");
    EXPECT_EQ(all[2].get_text("ruta_archivo"), "/o/a.xml");
    EXPECT_EQ(all[2].at("total_registros"), Value{std::int64_t{3}});
    EXPECT_EQ(all[2].at("total_monto_operacion"), Value{300.5});
    EXPECT_EQ(all[2].at("total_monto_retenido"), Value{9.25});
    EXPECT_EQ(all[2].get_text("fecha_generacion").size(), 19u);
    EXPECT_EQ(ids_of(get_historial_xml(p1)), (std::vector<std::int64_t>{2, 1}));
    EXPECT_THROW(registrar_xml(p2 + 5, "x", "y", 0, 0, 0), SQLite::Exception);
}

// --- Concept catalogue ---------------------------------------------------------------------------

struct CodeCase {
    Value codigo;
    bool expected;
};

class CodigoTieneSustraendo : public DbTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodigoTieneSustraendo, LooksUpThePaddedCode) {
    EXPECT_EQ(codigo_tiene_sustraendo(GetParam().codigo), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodigoTieneSustraendo,
    ::testing::Values(CodeCase{std::string("002"), true}, CodeCase{std::string("2"), true},
                      CodeCase{std::int64_t{2}, true}, CodeCase{std::int64_t{22}, false},
                      CodeCase{std::string("53"), true}, CodeCase{std::string("055"), false},
                      CodeCase{std::string("001"), false}, CodeCase{std::int64_t{999}, false},
                      CodeCase{std::string("0002"), false}, CodeCase{std::string(" 2"), false},
                      CodeCase{2.0, false}, CodeCase{Value{}, false}));

TEST_F(DbTest, CodigoTieneSustraendoFollowsTheStoredFlag) {
    raw().exec("UPDATE codigos_concepto SET tiene_sustraendo = 2 WHERE codigo = '055'");
    raw().exec("UPDATE codigos_concepto SET tiene_sustraendo = 0 WHERE codigo = '002'");
    EXPECT_TRUE(codigo_tiene_sustraendo(std::string("055")));
    EXPECT_FALSE(codigo_tiene_sustraendo(std::string("002")));
}

// --- Records -------------------------------------------------------------------------------------

TEST_F(DbTest, ChangingAReturnedRecordLeavesTheFileAlone) {
    const auto pid = periodo(2026, 1);
    PeriodRecord p = get_or_create_periodo(2026, 1);
    p["valor_ut"] = 99.0;
    p["mfmt"] = std::string("x");
    EXPECT_EQ(get_or_create_periodo(2026, 1).at("valor_ut"), Value{43.0});
    EXPECT_FALSE(get_or_create_periodo(2026, 1).contains("mfmt"));
    EXPECT_EQ(pid, p.get_int("id"));
}

TEST_F(DbTest, ValuesKeepTheirStorageClass) {
    const auto pid = periodo(2026, 1);
    const auto b = benef("V1", "ANA");
    // Integers written into REAL columns, the rate left to its default 3.
    raw().exec(
        "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, numero_control, "
        "fecha_operacion, monto_operacion) VALUES (" +
        std::to_string(pid) + ", " + std::to_string(b) + ", '7', '8', '01/01/2026', 100)");
    auto rows = get_retenciones_periodo(pid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("porcentaje_retencion"), Value{3.0});
    EXPECT_EQ(rows[0].at("monto_operacion"), Value{100.0});
    EXPECT_EQ(rows[0].at("sustraendo"), Value{0.0});
    EXPECT_EQ(rows[0].at("numero_factura"), Value{std::string("7")});
    EXPECT_EQ(rows[0].at("seleccionado"), Value{std::int64_t{1}});
    EXPECT_EQ(rows[0].get_text("codigo_concepto"), "002");
    EXPECT_EQ(rows[0].get_text("origen"), "MANUAL");
}

// --- Backups -------------------------------------------------------------------------------------

class Backup : public BaseDirTest {
protected:
    void at(int h, int mi, int s) {
        set_clock([=] { return make_tm(2026, 1, 31, h, mi, s); });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(base()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void touch(const std::string& name) const { std::ofstream(base() / name) << name; }
    static std::string bk(const char* stamp) {
        return std::string("quorvi_retenciones_bk_") + stamp + ".db";
    }
};

TEST_F(Backup, WithoutDatabaseNothingHappens) {
    for (int i = 1; i <= 7; ++i) touch(bk(("2025010" + std::to_string(i) + "_000000").c_str()));
    const auto before = names();
    backup_db();
    EXPECT_EQ(names(), before);
    EXPECT_FALSE(fs::exists(get_db_path()));
}

TEST_F(Backup, KeepsTheFiveNewestNames) {
    init_db();
    for (int i = 1; i <= 7; ++i) touch(bk(("2025010" + std::to_string(i) + "_000000").c_str()));
    touch("otro.txt");
    touch("quorvi_retenciones.db.bak");
    at(14, 25, 1);
    backup_db();
    EXPECT_EQ(names(), (std::vector<std::string>{"otro.txt", "quorvi_retenciones.db",
                                                 "quorvi_retenciones.db.bak", bk("20250104_000000"),
                                                 bk("20250105_000000"), bk("20250106_000000"),
                                                 bk("20250107_000000"), bk("20260131_142501")}));
}

TEST_F(Backup, PrefixFileWithoutTimestampStaysAndDoesNotCount) {
    init_db();
    touch("quorvi_retenciones_bk_notas.txt");
    for (int s = 0; s < 6; ++s) {
        at(10, 0, s);
        backup_db();
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"quorvi_retenciones.db", bk("20260131_100001"),
                                                 bk("20260131_100002"), bk("20260131_100003"),
                                                 bk("20260131_100004"), bk("20260131_100005"),
                                                 "quorvi_retenciones_bk_notas.txt"}));
}

TEST_F(Backup, SecondBackupInTheSameSecondGetsASuffix) {
    init_db();
    at(9, 0, 0);
    backup_db();
    get_or_create_periodo(2026, 1);
    backup_db();
    EXPECT_EQ(names(), (std::vector<std::string>{"quorvi_retenciones.db", bk("20260131_090000"),
                                                 bk("20260131_090000_01")}));
    SQLite::Database copy((base() / bk("20260131_090000_01")).string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM periodos").getInt(), 1);
}

TEST_F(Backup, CarriesTimesAndPermissions) {
    init_db();
    const fs::path db = get_db_path();
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(db, stamp);
    fs::permissions(db, fs::perms(0640), fs::perm_options::replace);
    struct stat before {};
    ASSERT_EQ(::stat(db.c_str(), &before), 0);
    at(8, 0, 0);
    backup_db();
    const fs::path copy = base() / bk("20260131_080000");
    EXPECT_EQ(fs::last_write_time(copy), stamp);
    EXPECT_EQ(fs::last_write_time(db), stamp);  // the database itself is only read
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0640));
    struct stat after {};
    ASSERT_EQ(::stat(copy.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
}

TEST_F(Backup, CopyHoldsChangesStillInTheWriteAheadLog) {
    init_db();
    // Another program keeps the file open, so closing our connections does not fold the log in.
    SQLite::Database other(get_db_path(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM periodos").getInt(), 0);
    get_or_create_periodo(2026, 1);
    get_or_create_beneficiario("V1", "ANA");
    ASSERT_GT(fs::file_size(get_db_path() + "-wal"), 0u);
    at(8, 0, 0);
    backup_db();
    SQLite::Database copy((base() / bk("20260131_080000")).string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM periodos").getInt(), 1);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM beneficiarios").getInt(), 1);
}

}  // namespace
}  // namespace quorvi

TEST(TextoError, BusyAndLockedAreExplainedOtherFailuresKeepTheirText) {
    const std::string busy = "ocupada por otro programa";
    struct Case {
        int code;
        bool explained;
    };
    for (const Case c : {Case{SQLITE_BUSY, true}, Case{SQLITE_LOCKED, true},
                         Case{SQLITE_BUSY_SNAPSHOT, true}, Case{SQLITE_LOCKED_SHAREDCACHE, true},
                         Case{SQLITE_IOERR, false}, Case{SQLITE_ERROR, false}}) {
        const SQLite::Exception e("engine text", c.code);
        const std::string got = quorvi::texto_error(e);
        EXPECT_EQ(got.find(busy) != std::string::npos, c.explained) << c.code << ": " << got;
        if (!c.explained) {
            EXPECT_EQ(got, "engine text");
        }
    }
    EXPECT_EQ(quorvi::texto_error(std::runtime_error("No se pudo leer")), "No se pudo leer");
    // The engine's refusals of a constraint are English: the user reads Spanish.
    for (int code : {SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FOREIGNKEY, SQLITE_CONSTRAINT_UNIQUE}) {
        const std::string got =
            quorvi::texto_error(SQLite::Exception("FOREIGN KEY constraint failed", code));
        EXPECT_EQ(got.rfind("No se guardo nada: ", 0), 0u) << code << ": " << got;
    }
}
