// An office's server that asks each accountant for a password: the program knows when to ask,
// refuses a wrong one with the server's reason, and after the server dropped the connection it
// connects again with the password given at the start, so the accountant is not asked twice.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "database/database.h"
#include "database/office_server.h"
#include "database/pg_storage.h"
#include "pg_server.h"

namespace quorvi {
namespace {

using testing::PgTestServer;

TEST(PgPassword, AskedWhenNeededAndKeptForAConnectionLostLater) {
    PgTestServer* server = PgTestServer::instance();
    if (!server) GTEST_SKIP() << PgTestServer::missing_text();
    const PgSettings trusted = server->fresh_database();
    const PgSettings s = server->password_role("contadora", "clave ñ 1", trusted.database);
    EXPECT_TRUE(servidor_pide_clave(s));
    EXPECT_FALSE(servidor_pide_clave(trusted));

    for (const char* wrong : {"", "clave n 1"}) {
        try {
            PgStorage refused(s, "agente", std::string_view(wrong));
            ADD_FAILURE() << "connected with the password '" << wrong << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("No se pudo conectar con el servidor de la "
                                                  "oficina 127.0.0.1:" +
                                                      s.port,
                                                  0),
                      0u)
                << e.what();
        }
    }

    PgStorage pg(s, "agente", std::string_view("clave ñ 1"));
    pg.init_db();
    const std::int64_t pid = pg.get_or_create_periodo(2026, 3).get_int("id");

    // The server ends the accountant's session (a restart, an administrator): the operation under
    // way says so, and the next one connects again with the same password.
    PgConnection admin(server->settings(trusted.database));
    admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = $1",
               {s.user});
    try {
        pg.get_all_periodos();
        ADD_FAILURE() << "the lost connection went unnoticed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind("Se perdio la conexion con el servidor de la oficina", 0),
            0u)
            << e.what();
    }
    EXPECT_EQ(pg.get_periodo(pid).get_text("periodo"), "202603");
}

}  // namespace
}  // namespace quorvi
