#pragma once
// A throwaway PostgreSQL server for the storage tests, never a server installed on the machine:
// initdb in a temporary folder (trust authentication, UTF-8, locale C, no fsync), started on a free
// port of 127.0.0.1 with its socket folder inside, on first use; stopped and removed when the test
// process ends. One per test process, since initdb takes a second or two.
//
// The server binaries (initdb, pg_ctl, postgres) are looked for in /usr/lib/postgresql/*/bin,
// highest version first, then in PATH. The environment variable QUORVI_PG_BINDIR names their
// folder instead; a folder without them makes the tests skip, as on a machine without the server.
// Run as the superuser, the server runs as the ordinary user nobody: initdb refuses the superuser.
// With QUORVI_PG_DURABLE=1 the server keeps its default durability (fsync, full page writes,
// synchronous commits), as an office's server runs: the benchmarks set it.

#include <filesystem>
#include <memory>
#include <string>

#include "database/pg_connection.h"
#include "temp_dir.h"

namespace quorvi::testing {

class PgTestServer {
public:
    // The server of this process, started on first use; nullptr when the server binaries are
    // missing. Throws, with the end of the server's log, when they are there but it did not start.
    static PgTestServer* instance();
    // Why a test skips when instance() gives nullptr.
    static std::string missing_text();
    // A port of 127.0.0.1 where nothing listens.
    static std::string unused_port();

    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    // Settings that connect to one of its databases as its superuser (no password needed).
    PgSettings settings(const std::string& database = "postgres") const;
    // Creates a fresh empty database; gives the settings that connect to it.
    PgSettings fresh_database();
    // A login role that must give its password over TCP (scram-sha-256), as an office's server
    // asks it, allowed to create schemas in `database`; gives the settings that connect as it
    // (without the password).
    PgSettings password_role(const std::string& user, const std::string& password,
                             const std::string& database);

private:
    explicit PgTestServer(const std::filesystem::path& bindir);
    void start();

    TempDir root_;
    std::filesystem::path bindir_;
    std::filesystem::path dir_;
    std::string port_;
    bool running_ = false;
    int databases_ = 0;
};

}  // namespace quorvi::testing
