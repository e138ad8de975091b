#pragma once
// The fixture of the storage interface's suites: each case runs through Storage& (and the free
// functions, with the back end switched) on the SQLite file ("archivo") and on an agent's schema of
// a throwaway PostgreSQL server ("servidor"), whose cases skip without the server binaries. A
// suite of an area names the fixture anew and instantiates it with STORAGE_BACK_ENDS.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "database/pg_storage.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"
#include "pg_server.h"
#include "temp_base_dir.h"

namespace quorvi::testing {

// A record's entries in order, comparable as a whole.
inline std::vector<std::pair<std::string, Value>> entries(const Record& r) {
    std::vector<std::pair<std::string, Value>> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.emplace_back(r.key_at(i), r.value_at(i));
    return out;
}

// One column of every record, as text.
inline std::vector<std::string> column(const std::vector<Record>& rows, const std::string& key) {
    std::vector<std::string> out;
    for (const Record& r : rows) out.push_back(r.get_text(key));
    return out;
}

inline BatchEntry line(std::int64_t pid, std::int64_t bid, std::string fecha, double monto = 1000,
                       double ret = 30) {
    return BatchEntry{pid,   bid, "F-" + fecha, "C-1", std::move(fecha),   "002",
                      monto, 3.0, ret,          0.0,   "IMPORTADO_MEDICOS"};
}

// A fresh database of the test server; none, with the reason in why_not, when the server binaries
// are missing.
inline std::optional<PgSettings> server_database(std::string& why_not) {
    PgTestServer* server = PgTestServer::instance();
    if (!server) {
        why_not = PgTestServer::missing_text();
        return std::nullopt;
    }
    return server->fresh_database();
}

inline constexpr const char* kSchema = "agente 1";

class StorageTest : public testing::BaseDirTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        set_clock([] { return testing::fixed_day(2026, 3, 15); });
        if (std::string(GetParam()) == "servidor") {
            std::string why_not;
            const auto settings = server_database(why_not);
            if (!settings) GTEST_SKIP() << why_not;
            backend_ = std::make_shared<PgStorage>(*settings, kSchema);
        } else {
            backend_ = std::make_shared<SqliteStorage>();
        }
        backend_->init_db();
        usar_storage(backend_);
    }
    void TearDown() override {
        usar_archivo();
        BaseDirTest::TearDown();
    }

    Storage& s() { return *backend_; }
    std::int64_t periodo(int anio, int mes) {
        return s().get_or_create_periodo(anio, mes).get_int("id");
    }
    std::int64_t benef(const std::string& rif, const std::string& nombre) {
        return s().get_or_create_beneficiario(rif, nombre).get_int("id");
    }

    std::shared_ptr<Storage> backend_;
};

// Each case named by its back end: StorageTest.X/archivo, StorageTest.X/servidor.
inline std::string back_end_name(const ::testing::TestParamInfo<const char*>& p) { return p.param; }

#define STORAGE_BACK_ENDS(Suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(BackEnds, Suite, ::testing::Values("archivo", "servidor"), \
                             ::quorvi::testing::back_end_name)

}  // namespace quorvi::testing
