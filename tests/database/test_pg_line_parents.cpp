// On the office server a line's period and beneficiary must exist, as the file's foreign keys
// demand, though the server checks them per statement: every way to break the link is refused,
// schemas of earlier versions lose their declared keys for the same checks, and an import and a
// deletion of its beneficiary at the same moment never leave a line without it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "database/pg_storage.h"
#include "pg_compare.h"
#include "pg_server.h"

namespace quorvi {
namespace {

using testing::Child;
using testing::kSchema;
using testing::line;
using testing::PgTestServer;

class PgLineParents : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PgTestServer::instance();
        if (!server_) GTEST_SKIP() << PgTestServer::missing_text();
        settings_ = server_->fresh_database();
        pg_.emplace(settings_, kSchema);
        pg_->init_db();
        pid_ = pg_->get_or_create_periodo(2026, 3).get_int("id");
        ana_ = pg_->get_or_create_beneficiario("V1", "ANA").get_int("id");
        libre_ = pg_->get_or_create_beneficiario("V2", "SIN LINEAS").get_int("id");
        pg_->insertar_retenciones_batch({line(pid_, ana_, "01/03/2026")});
    }

    // A connection of the agent's schema, as an administrator's session.
    std::unique_ptr<PgConnection> admin() {
        auto c = std::make_unique<PgConnection>(settings_);
        c->set_search_path(kSchema);
        return c;
    }
    // The error of statements run in turn on one session, or "" when they all ran.
    std::string refusal(const std::vector<std::string>& statements) {
        const auto c = admin();
        try {
            for (const std::string& sql : statements) c->exec(sql);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }
    std::string refusal(const std::string& sql) { return refusal(std::vector<std::string>{sql}); }
    // Waits until a session of the server waits for a lock.
    void wait_for_a_waiting_session() {
        PgConnection c(settings_);
        for (int i = 0; i < 400; ++i) {
            if (c.exec("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")
                    .int64(0, 0) > 0)
                return;
            usleep(10000);
        }
        FAIL() << "no session waited";
    }
    std::int64_t lines() { return admin()->exec("SELECT count(*) FROM retenciones").int64(0, 0); }

    PgTestServer* server_ = nullptr;
    PgSettings settings_;
    std::optional<PgStorage> pg_;
    std::int64_t pid_ = 0, ana_ = 0, libre_ = 0;
};

TEST_F(PgLineParents, EveryWayToBreakALinesLinkIsRefused) {
    const std::string p = std::to_string(pid_), a = std::to_string(ana_);
    const struct {
        std::vector<std::string> sql;
        std::string says;  // in the refusal
    } refused[] = {
        {{"INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, numero_control, "
          "fecha_operacion) VALUES (999, " +
          a + ", 'F', 'C', '01/03/2026')"},
         "Una linea se refiere al periodo 999, que no existe"},
        {{"INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, numero_control, "
          "fecha_operacion) VALUES (" +
          p + ", 998, 'F', 'C', '01/03/2026'), (" + p + ", " + a + ", 'G', 'C', '01/03/2026')"},
         "Una linea se refiere al beneficiario 998, que no existe"},
        {{"UPDATE retenciones SET beneficiario_id = 997"}, "al beneficiario 997, que no existe"},
        {{"UPDATE retenciones SET periodo_id = 996"}, "al periodo 996, que no existe"},
        {{"DELETE FROM periodos WHERE id = " + p},
         "El periodo " + p + " tiene lineas de retencion y no se puede eliminar"},
        {{"DELETE FROM beneficiarios"},
         "El beneficiario " + a + " tiene lineas de retencion y no se puede eliminar"},
        {{"UPDATE beneficiarios SET id = id + 100 WHERE id = " + a},
         "El beneficiario " + a + " tiene lineas"},
        {{"TRUNCATE beneficiarios"}, "beneficiarios tiene lineas de retencion"},
        // Refused by the declared key of the declarations' history, before any trigger.
        {{"TRUNCATE periodos"}, "periodos"},
        {{"BEGIN ISOLATION LEVEL REPEATABLE READ",
          "DELETE FROM beneficiarios WHERE id = " + std::to_string(libre_)},
         "solo con el aislamiento read committed"},
    };
    for (const auto& c : refused) {
        const std::string why = refusal(c.sql);
        EXPECT_NE(why.find(c.says), std::string::npos) << c.sql.back() << "\n" << why;
    }
    EXPECT_EQ(lines(), 1);
    EXPECT_EQ(pg_->get_all_beneficiarios(false).size(), 2u);

    // What keeps every link passes.
    for (const std::string& sql : std::vector<std::string>{
             "UPDATE beneficiarios SET nombre = 'ANA MARIA'", "UPDATE periodos SET estado = 'X'",
             "UPDATE retenciones SET beneficiario_id = " + std::to_string(libre_),
             "DELETE FROM beneficiarios WHERE id = " + a})
        EXPECT_EQ(refusal(sql), "") << sql;
}

TEST_F(PgLineParents, AnEarlierSchemasForeignKeysGiveWayToTheChecks) {
    {
        const auto c = admin();
        c->exec("DROP TRIGGER quorvi_lineas_nuevas ON retenciones");
        c->exec("ALTER TABLE retenciones ADD FOREIGN KEY (periodo_id) REFERENCES periodos(id)");
        c->exec(
            "ALTER TABLE retenciones ADD CONSTRAINT \"Mi clave\" FOREIGN KEY "
            "(beneficiario_id) REFERENCES beneficiarios(id)");
    }
    pg_->init_db();
    EXPECT_EQ(admin()
                  ->exec("SELECT count(*) FROM pg_constraint WHERE contype = 'f' AND "
                         "conrelid = 'retenciones'::regclass")
                  .int64(0, 0),
              0);
    EXPECT_NE(refusal("INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, "
                      "numero_control, fecha_operacion) VALUES (999, 1, 'F', 'C', 'x')")
                  .find("periodo 999, que no existe"),
              std::string::npos);
}

// Whichever of the two comes first, the other is refused: an import naming a beneficiary, and an
// administrator deleting that beneficiary.
TEST_F(PgLineParents, AnImportAndTheDeletionOfItsBeneficiaryNeverBothSucceed) {
    const std::string x = std::to_string(libre_);
    // The import first: the deletion waits for it, then finds its line.
    {
        const auto importer = admin();
        importer->exec("BEGIN");
        importer->exec(
            "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, "
            "numero_control, fecha_operacion) VALUES (" +
            std::to_string(pid_) + ", " + x + ", 'F-X', 'C', '02/03/2026')");
        Child deleter([&](int fd) {
            const std::string why = refusal("DELETE FROM beneficiarios WHERE id = " + x);
            testing::send_byte(fd, why.find("tiene lineas") != std::string::npos ? 'r'
                                   : why.empty()                                 ? 'd'
                                                                                 : 'x');
            return 0;
        });
        wait_for_a_waiting_session();
        importer->exec("COMMIT");
        EXPECT_EQ(deleter.read_byte(), 'r');
        EXPECT_EQ(deleter.wait(), 0);
    }
    EXPECT_EQ(lines(), 2);

    // The deletion first: the import waits for it, then finds its beneficiary gone.
    const std::int64_t otro = pg_->get_or_create_beneficiario("V3", "OTRO").get_int("id");
    const auto deleter = admin();
    deleter->exec("BEGIN");
    deleter->exec("DELETE FROM beneficiarios WHERE id = " + std::to_string(otro));
    Child importer([&](int fd) {
        PgStorage mine(settings_, kSchema);
        try {
            mine.insertar_retenciones_batch({line(pid_, otro, "03/03/2026")});
            testing::send_byte(fd, 'i');
        } catch (const std::runtime_error& e) {
            testing::send_byte(
                fd, std::string(e.what()).find("que no existe") != std::string::npos ? 'r' : 'x');
        }
        return 0;
    });
    wait_for_a_waiting_session();
    deleter->exec("COMMIT");
    EXPECT_EQ(importer.read_byte(), 'r');
    EXPECT_EQ(importer.wait(), 0);
    EXPECT_EQ(lines(), 2);
}

}  // namespace
}  // namespace quorvi
