// An agent's SQLite file copied onto the office server: every table, id and value arrives, the id
// counters go on where the file's stood, and a copy that fails or differs leaves nothing behind.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "database/rows.h"
#include "database/server_backup.h"
#include "database/server_copy.h"
#include "pg_server.h"
#include "raw_sql.h"
#include "rules/rules.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using testing::PgTestServer;

constexpr const char* kSchema = "Agente 'copiado' \"Ñ\"";

// A record's values with their kinds, so that 1 and 1.0 differ.
std::string describe(const Record& r) {
    std::string out;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const Value& v = r.value_at(i);
        out += r.key_at(i) + "=";
        if (std::holds_alternative<std::monostate>(v)) out += "null";
        if (const auto* n = std::get_if<std::int64_t>(&v)) out += "int " + std::to_string(*n);
        if (const auto* d = std::get_if<double>(&v)) out += "double " + double_text(*d);
        if (const auto* s = std::get_if<std::string>(&v)) out += "'" + *s + "'";
        out += "; ";
    }
    return out;
}

std::vector<std::string> describe(const std::vector<Record>& rows) {
    std::vector<std::string> out;
    for (const Record& r : rows) out.push_back(describe(r));
    return out;
}

class ServerCopyTest : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        server_ = PgTestServer::instance();
        if (!server_) GTEST_SKIP() << PgTestServer::missing_text();
        settings_ = server_->fresh_database();
        init_db();
    }

    std::string file() const { return get_db_path(); }

    bool schema_exists(const std::string& name) {
        PgConnection c(settings_);
        return c.exec("SELECT 1 FROM pg_namespace WHERE nspname = $1", {name}).rows() == 1;
    }

    // An agent's month with what a person's work leaves: hostile texts, amounts that need every
    // bit, lines deleted (so that the file's id counter is past its largest id), a declaration,
    // vouchers, a saved mapping, the agent's settings and a concept changed by hand.
    std::int64_t fill_agent() {
        update_config(
            {{"nombre_agente", std::string("O'Brien \"Ñoño\" \\N; DROP")}, {"valor_ut", 9.1}});
        const auto p1 = get_or_create_periodo(2026, 1).get_int("id");
        const auto p2 = get_or_create_periodo(2026, 2).get_int("id");
        const auto ana = get_or_create_beneficiario("V-1234567-8", "ana pérez").get_int("id");
        const auto emp =
            get_or_create_beneficiario("J1", "ÑANDÚ\tC.A.", "PJD", "EMPRESA").get_int("id");
        std::vector<BatchEntry> batch;
        const double amounts[] = {0.1, 2.675, 1e15 + 0.0625, -0.005, 123456789012345.67, 1e-9};
        for (int i = 0; i < 40; ++i)
            batch.push_back(BatchEntry{
                i % 3 ? p1 : p2, i % 2 ? ana : emp, "F'" + std::to_string(i) + "\\N",
                "C\n" + std::to_string(i), "0" + std::to_string(i % 9 + 1) + "/01/2026", "002",
                amounts[i % 6], 3.0, amounts[(i + 1) % 6] / 3, 0.0, "IMPORTADO_MEDICOS"});
        insertar_retenciones_batch(batch);
        toggle_seleccion(5, false);
        insertar_retenciones_batch({batch[0], batch[1]});
        testing::raw().exec("DELETE FROM retenciones WHERE id >= 41");  // the counter stays at 42
        registrar_xml(p1, "decl.xml", "/home/año/decl.xml", 26, 100.5, 3.25);
        emitir_comprobantes({VoucherToIssue{
            "J000000000", "202601", ana, "V123456788", "ANA", {1, 3}, "huella", 10.5, 0.25}});
        MapeoImportacion m;
        m.nombre = "Lista del banco";
        m.encabezados = {"Fecha", "", "RIF"};
        m.columna(CampoMapeo::Rif) = 3;
        guardar_mapeo(m);
        set_ajustes_agente({{"formato_montos", "coma"}});
        testing::raw().exec("UPDATE codigos_concepto SET descripcion = 'Mia' WHERE codigo = '002'");
        return p1;
    }

    PgTestServer* server_ = nullptr;
    PgSettings settings_;
};

TEST_F(ServerCopyTest, EveryTableArrivesAsTheFileHasIt) {
    const std::int64_t p1 = fill_agent();
    const ResultadoCopia r = copiar_al_servidor(file(), settings_, kSchema);

    std::vector<std::string> names;
    for (const auto& t : r.tablas) names.push_back(t.nombre);
    EXPECT_EQ(names,
              (std::vector<std::string>{"configuracion", "beneficiarios", "periodos", "retenciones",
                                        "xml_generados", "codigos_concepto", "conceptos_decreto",
                                        "ajustes", "ajustes_agente", "comprobantes_emitidos",
                                        "comprobantes_secuencia", "mapeos_importacion"}));
    EXPECT_EQ(r.lineas, 40);
    SumaCentimos monto, ret;
    for (const std::int64_t pid : {p1, p1 + 1})
        for (const WithholdingRecord& l : get_retenciones_periodo(pid)) {
            monto.add(l.get_double("monto_operacion"));
            ret.add(l.get_double("monto_retenido"));
        }
    EXPECT_EQ(r.total_monto, monto.total());
    EXPECT_EQ(r.total_retenido, ret.total());

    // Every table, read back in full from the server, as the file holds it.
    PgConnection c(settings_);
    c.set_search_path(kSchema);
    for (const auto& t : r.tablas) {
        SCOPED_TRACE(t.nombre);
        const std::string key = t.nombre == "ajustes" || t.nombre == "ajustes_agente" ? "clave"
                                : t.nombre == "codigos_concepto" || t.nombre == "conceptos_decreto"
                                    ? "codigo"
                                : t.nombre == "comprobantes_secuencia" ? "agente_rif, anio"
                                                                       : "id";
        const std::string sql = "SELECT * FROM " + t.nombre + " ORDER BY " + key;
        SQLite::Database db = testing::raw();
        SQLite::Statement st(db, sql);
        std::vector<Record> file_rows = read_all(st);
        const std::vector<Record> server_rows = pg_records(c.exec(sql));
        EXPECT_EQ(describe(file_rows), describe(server_rows));
        EXPECT_EQ(t.filas, static_cast<std::int64_t>(server_rows.size()));
    }

    // The server's storage gives the period as the file's does.
    PgStorage pg(settings_, kSchema);
    EXPECT_EQ(describe(pg.get_retenciones_periodo(p1)), describe(get_retenciones_periodo(p1)));
    EXPECT_EQ(describe(pg.get_resumen_periodo(p1, true)), describe(get_resumen_periodo(p1, true)));
    EXPECT_EQ(describe(pg.get_config()), describe(get_config()));
}

TEST_F(ServerCopyTest, IdsGoOnWhereTheFileLeftThem) {
    const std::int64_t p1 = fill_agent();
    copiar_al_servidor(file(), settings_, kSchema);
    PgStorage pg(settings_, kSchema);
    const auto b = pg.get_or_create_beneficiario("V9", "NUEVO").get_int("id");
    EXPECT_EQ(b, get_or_create_beneficiario("V9", "NUEVO").get_int("id"));
    const BatchEntry e{p1, b, "N", "N", "01/01/2026", "002", 1, 3, 0.03, 0, "MANUAL"};
    pg.insertar_retenciones_batch({e});
    insertar_retenciones_batch({e});
    // Ids 41 and 42 were given and deleted in the file: neither is given again.
    const auto last = [](const std::vector<WithholdingRecord>& rows) {
        std::int64_t id = 0;
        for (const auto& r : rows) id = std::max(id, r.get_int("id"));
        return id;
    };
    EXPECT_EQ(last(pg.get_retenciones_periodo(p1)), 43);
    EXPECT_EQ(last(get_retenciones_periodo(p1)), 43);
}

TEST_F(ServerCopyTest, FailedCopiesLeaveNothing) {
    fill_agent();
    // The schema exists already: refused, and that agent is left as it was.
    {
        PgStorage other(settings_, kSchema);
        other.init_db();
        other.get_or_create_periodo(2030, 1);
    }
    EXPECT_THROW(
        try { copiar_al_servidor(file(), settings_, kSchema); } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("ya tiene un agente"), std::string::npos)
                << e.what();
            throw;
        },
        std::runtime_error);
    EXPECT_EQ(PgStorage(settings_, kSchema).get_all_periodos().size(), 1u);

    struct Case {
        const char* what;
        const char* damage;  // run on the file before the copy
    };
    const Case cases[] = {
        {"a text where the server keeps a number",
         "UPDATE retenciones SET monto_operacion = 'mil' WHERE id = 7"},
        {"a line of a beneficiary that is gone", "UPDATE retenciones SET beneficiario_id = 99"},
        {"a column the server does not have", "ALTER TABLE periodos ADD COLUMN nota TEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SQLite::Database db = testing::raw();
        db.exec("BEGIN");
        db.exec(c.damage);
        db.exec("COMMIT");
        EXPECT_THROW(copiar_al_servidor(file(), settings_, "otro"), std::runtime_error);
        EXPECT_FALSE(schema_exists("otro"));
        // Undone, so that the next case finds only its own damage.
        if (std::string(c.damage).rfind("ALTER", 0) == 0)
            db.exec("ALTER TABLE periodos DROP COLUMN nota");
        else
            db.exec(std::string(c.damage).find("beneficiario_id") != std::string::npos
                        ? "UPDATE retenciones SET beneficiario_id = 1"
                        : "UPDATE retenciones SET monto_operacion = 1.0 WHERE id = 7");
    }

    // Not an agent's database: refused before the server is touched.
    const std::string foreign = (base() / "otro.db").string();
    SQLite::Database(foreign, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("CREATE TABLE notas (x)");
    EXPECT_THROW(copiar_al_servidor(foreign, settings_, "ajeno"), std::runtime_error);
    EXPECT_THROW(copiar_al_servidor(base() / "no_hay.db", settings_, "ajeno"), std::runtime_error);
    EXPECT_FALSE(schema_exists("ajeno"));
}

// Every table of a file, and its id counters, as text.
std::vector<std::string> whole_file(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    std::vector<std::string> out;
    SQLite::Statement tables(db,
                             "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
        const std::string t = tables.getColumn(0).getString();
        out.push_back("table " + t);
        SQLite::Statement rows(db, "SELECT * FROM \"" + t + "\" ORDER BY 1, 2");
        for (const Record& r : read_all(rows)) out.push_back(describe(r));
    }
    return out;
}

TEST_F(ServerCopyTest, AServerAgentComesBackToAFileAsItWent) {
    fill_agent();
    copiar_al_servidor(file(), settings_, kSchema);
    const auto folder = base() / "copia";
    std::filesystem::create_directory(folder);
    const auto copy = folder / DB_NAME;
    const ResultadoCopia r = copiar_a_archivo(settings_, kSchema, copy);
    EXPECT_EQ(r.lineas, 40);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left
    // Every table, row, value and id counter, as the original file has them.
    EXPECT_EQ(whole_file(copy.string()), whole_file(file()));

    // A file that the program opens as its own; a server agent without a table's rows gives a
    // file without that table, as one never used.
    set_base_dir(folder);
    EXPECT_NO_THROW(init_db());
    EXPECT_EQ(get_mapeos().size(), 1u);
    PgStorage(settings_, "vacio").init_db();
    const auto empty = base() / "vacio.db";
    copiar_a_archivo(settings_, "vacio", empty);
    const std::vector<std::string> tables = whole_file(empty.string());
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "table mapeos_importacion"), 0);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "table retenciones"), 1);
}

TEST_F(ServerCopyTest, ACopyToAFileThatCannotBeLeavesNoFile) {
    fill_agent();
    copiar_al_servidor(file(), settings_, kSchema);
    const auto folder = base() / "copia";
    std::filesystem::create_directory(folder);
    const auto target = folder / DB_NAME;
    auto nothing_left = [&] {
        return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
    };

    EXPECT_THROW(copiar_a_archivo(settings_, "no existe", target), std::runtime_error);
    EXPECT_TRUE(nothing_left());

    // A column the file's table has no place for.
    {
        PgConnection c(settings_);
        c.set_search_path(kSchema);
        c.exec("ALTER TABLE periodos ADD COLUMN nota text");
    }
    EXPECT_THROW(copiar_a_archivo(settings_, kSchema, target), std::runtime_error);
    EXPECT_TRUE(nothing_left());

    // A file that is there already is never replaced.
    const auto existing = base() / DB_NAME;
    const std::vector<std::string> before = whole_file(existing.string());
    EXPECT_THROW(copiar_a_archivo(settings_, kSchema, existing), std::runtime_error);
    EXPECT_EQ(whole_file(existing.string()), before);
}

// pg_restore run as an administrator restores a dump into the database of `to`.
bool restore(const std::filesystem::path& pg_dump, const PgSettings& to,
             const std::filesystem::path& dump) {
    testing::Child child([&](int) {
        setenv("PGHOST", to.host.c_str(), 1);
        setenv("PGPORT", to.port.c_str(), 1);
        setenv("PGUSER", to.user.c_str(), 1);
        const std::string tool = (pg_dump.parent_path() / "pg_restore").string();
        const std::string db = "--dbname=" + to.database;
        execl(tool.c_str(), tool.c_str(), "--no-owner", db.c_str(), dump.c_str(),
              static_cast<char*>(nullptr));
        return 127;
    });
    int status = 0;
    return child.wait_for(120000, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ServerCopyTest, BackupsOfAServerAgentRestore) {
    const std::int64_t p1 = fill_agent();
    copiar_al_servidor(file(), settings_, kSchema);
    // Another agent whose name the first's would match as a pattern.
    copiar_al_servidor(file(), settings_, "Agente 'copiado' \"Ñ\" bis");
    const auto folder = base() / "respaldos";
    std::filesystem::create_directory(folder);

    // Without pg_dump: the program's own copy, a database file like the original.
    const auto own = folder / "agente.db";
    EXPECT_EQ(respaldar_servidor(settings_, kSchema, own, std::nullopt), FormatoRespaldo::Sqlite);
    EXPECT_EQ(whole_file(own.string()), whole_file(file()));

    const std::optional<std::filesystem::path> pg_dump = buscar_pg_dump();
    if (!pg_dump) GTEST_SKIP() << "pg_dump is not installed";
    const auto dump = folder / "agente.backup";
    EXPECT_EQ(respaldar_servidor(settings_, kSchema, dump, pg_dump), FormatoRespaldo::PgDump);
    const PgSettings restored = server_->fresh_database();
    ASSERT_TRUE(restore(*pg_dump, restored, dump));
    EXPECT_EQ(describe(PgStorage(restored, kSchema).get_retenciones_periodo(p1)),
              describe(get_retenciones_periodo(p1)));
    PgConnection c(restored);
    EXPECT_EQ(c.exec("SELECT 1 FROM pg_namespace WHERE nspname LIKE 'Agente%bis'").rows(), 0);

    // A backup that fails leaves the file that was there, and no other.
    const auto before = std::filesystem::file_size(dump);
    EXPECT_THROW(respaldar_servidor(settings_, "no existe", dump, pg_dump), std::runtime_error);
    EXPECT_THROW(respaldar_servidor(settings_, "no existe", own, std::nullopt), std::runtime_error);
    EXPECT_EQ(std::filesystem::file_size(dump), before);
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().front(), '.') << "left behind: " << e.path();
}

}  // namespace
}  // namespace quorvi
