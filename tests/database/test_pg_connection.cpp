// The PostgreSQL connection against a throwaway server of the test process: values round-trip
// exactly through parameters and bulk loads, transactions roll back and retry, a user's schema
// name stays a name, and connection failures read as the office's server in Spanish.

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/pg_connection.h"
#include "pg_server.h"

namespace quorvi {
namespace {

using testing::PgTestServer;

class PgTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PgTestServer::instance();
        if (!server_) GTEST_SKIP() << PgTestServer::missing_text();
        settings_ = server_->fresh_database();
        conn_.emplace(settings_);
    }

    PgConnection& db() { return *conn_; }
    std::int64_t count(const std::string& table) {
        return db().exec("SELECT count(*) FROM " + table).int64(0, 0);
    }

    PgTestServer* server_ = nullptr;
    PgSettings settings_;
    std::optional<PgConnection> conn_;
};

// The text of the exception f throws ("" when it throws none).
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Users run the program under es_VE, whose decimal mark is a comma; the numbers sent and read
// must not follow the C library's locale, so the round trips run with LC_NUMERIC set to it.
class SpanishNumbers {
public:
    SpanishNumbers() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
        std::setlocale(LC_NUMERIC, "es_VE.UTF-8");
    }
    ~SpanishNumbers() { std::setlocale(LC_NUMERIC, saved_.c_str()); }

private:
    std::string saved_;
};

struct Row {
    std::optional<std::string> t;
    std::optional<std::int64_t> i;
    std::optional<double> d;
    std::optional<bool> b;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Texts that break naive quoting or the bulk load's escapes, numbers at their limits.
const std::vector<Row>& hostile_rows() {
    static const std::vector<Row> rows = {
        {"", 0, 0.0, false},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"O'Brien \"el\" ; DROP TABLE v; --", kMin, 0.1, true},
        {"back\\slash \\N \\. \\t", kMax, -0.0, false},
        {"tab\there", -1, 1.0 / 3.0, true},
        {"line\nbreak\r\nand\rcarriage", 1, 5e-324, std::nullopt},
        {"\\N", 42, std::numeric_limits<double>::max(), true},
        {"\\.", std::nullopt, 1e16, false},
        {"Año ñandú Ñ €", 9007199254740993, 1.5e-05, true},
        {"日本語 😀 $1 %s ?", -9007199254740993, 123456.78901234567, false},
        {"NULL", 7, kInf, true},
        {" spaces ", 8, -kInf, false},
        {"nan", 9, std::nan(""), true},
    };
    return rows;
}

void create_table(PgConnection& db) {
    db.exec("CREATE TABLE v (id int8 PRIMARY KEY, t text, i int8, d float8, b bool)");
}

// Reads table v back and compares it with the rows, each stored under its position as id.
void expect_rows(PgConnection& db, const std::vector<Row>& rows) {
    const PgResult r = db.exec("SELECT id, t, i, d, b FROM v ORDER BY id");
    ASSERT_EQ(r.rows(), static_cast<int>(rows.size()));
    const int t = r.column("t"), i = r.column("i"), d = r.column("d"), b = r.column("b");
    for (int n = 0; n < r.rows(); ++n) {
        const Row& want = rows[static_cast<std::size_t>(n)];
        SCOPED_TRACE("row " + std::to_string(n));
        EXPECT_EQ(r.int64(n, 0), n);
        EXPECT_EQ(r.is_null(n, t) ? std::nullopt : std::optional(r.text(n, t)), want.t);
        EXPECT_EQ(r.is_null(n, i) ? std::nullopt : std::optional(r.int64(n, i)), want.i);
        EXPECT_EQ(r.is_null(n, b) ? std::nullopt : std::optional(r.boolean(n, b)), want.b);
        ASSERT_EQ(r.is_null(n, d), !want.d.has_value());
        if (!want.d) continue;
        const double got = r.float64(n, d);
        if (std::isnan(*want.d)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(*want.d))
                << got << " != " << *want.d;
        }
    }
}

TEST_F(PgTest, ParametersRoundTripExactly) {
    SpanishNumbers es;
    create_table(db());
    const auto& rows = hostile_rows();
    for (std::size_t n = 0; n < rows.size(); ++n)
        db().exec("INSERT INTO v VALUES ($1, $2, $3, $4, $5)",
                  {n, rows[n].t, rows[n].i, rows[n].d, rows[n].b});
    expect_rows(db(), rows);

    // An integer parameter is a 64-bit number where the server computes with it, and a record's
    // values bind as what they hold.
    EXPECT_EQ(db().exec("SELECT $1 - 1", {kMax}).int64(0, 0), kMax - 1);
    const PgResult r = db().exec("SELECT $1::text, $2::float8, $3::text IS NULL",
                                 {Value(std::string("x")), Value(2.5), Value()});
    EXPECT_EQ(r.text(0, 0), "x");
    EXPECT_EQ(r.float64(0, 1), 2.5);
    EXPECT_TRUE(r.boolean(0, 2));
}

// The server cannot store U+0000, and a C string would end there: such a text is refused, never
// cut short.
TEST(PgParamTest, RefusesATextWithTheNullCharacter) {
    EXPECT_NE(error_of([] { (void)PgParam(std::string_view("a\0b", 3)); }).find("caracter nulo"),
              std::string::npos);
    EXPECT_NE(error_of([] { (void)PgParam(std::numeric_limits<std::uint64_t>::max()); }), "");
}

TEST_F(PgTest, TypedReadsRefuseNullsAndOtherTypes) {
    const PgResult r = db().exec("SELECT NULL::int8 AS n, 'abc' AS t, 1.5::float8 AS d");
    EXPECT_THROW(r.int64(0, r.column("n")), std::runtime_error);
    EXPECT_THROW(r.text(0, r.column("n")), std::runtime_error);
    EXPECT_THROW(r.int64(0, r.column("t")), std::runtime_error);
    EXPECT_THROW(r.float64(0, r.column("t")), std::runtime_error);
    EXPECT_THROW(r.boolean(0, r.column("t")), std::runtime_error);
    EXPECT_THROW(r.int64(0, r.column("d")), std::runtime_error);
    EXPECT_THROW(r.column("N"), std::out_of_range);
    EXPECT_THROW(r.is_null(1, 0), std::out_of_range);
}

TEST_F(PgTest, BulkLoadRoundTripsExactly) {
    SpanishNumbers es;
    create_table(db());
    // Enough rows for several chunks, so rows also straddle the chunks' ends.
    std::vector<Row> rows;
    for (int k = 0; k < 1500; ++k)
        for (Row row : hostile_rows()) {
            if (row.t) *row.t += std::to_string(k);
            rows.push_back(std::move(row));
        }
    db().copy_in("COPY v (id, t, i, d, b) FROM STDIN", [&](PgCopyWriter& w) {
        for (std::size_t n = 0; n < rows.size(); ++n)
            w.row({n, rows[n].t, rows[n].i, rows[n].d, rows[n].b});
    });
    expect_rows(db(), rows);
}

// A load that fails stores none of its rows and leaves the connection usable.
TEST_F(PgTest, FailedBulkLoadStoresNothing) {
    create_table(db());
    const struct {
        const char* name;
        std::function<void(PgCopyWriter&)> produce;
        const char* error;
    } cases[] = {
        {"a row with a field too many",
         [](PgCopyWriter& w) {
             w.row({1, "a", 1, 1.0, true});
             w.row({2, "b", 2, 2.0, true, "extra"});
         },
         "Error del servidor de la oficina"},
        {"a value the column cannot take",
         [](PgCopyWriter& w) {
             w.row({1, "a", "no es un numero", 1.0, true});
         },
         "Error del servidor de la oficina"},
        {"the producer gives up",
         [](PgCopyWriter& w) {
             w.row({1, "a", 1, 1.0, true});
             throw std::runtime_error("sin datos");
         },
         "sin datos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error =
            error_of([&] { db().copy_in("COPY v (id, t, i, d, b) FROM STDIN", c.produce); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(count("v"), 0);
    }
    // A COPY run as a plain statement is refused and ended, in either direction.
    db().exec("INSERT INTO v (id) VALUES (1)");
    for (const char* sql : {"COPY v FROM STDIN", "COPY v TO STDOUT"}) {
        EXPECT_THROW(db().exec(sql), std::logic_error) << sql;
        EXPECT_EQ(count("v"), 1) << sql;
    }
}

TEST_F(PgTest, TransactionCommitsOrLeavesNothing) {
    create_table(db());
    EXPECT_EQ(transaction(db(),
                          [](PgConnection& c) {
                              c.exec("INSERT INTO v (id) VALUES (1)");
                              return c.exec("SELECT count(*) FROM v").int64(0, 0);
                          }),
              1);

    const struct {
        const char* name;
        std::function<void(PgConnection&)> work;
        const char* error;
    } failures[] = {
        {"the work throws",
         [](PgConnection& c) {
             c.exec("INSERT INTO v (id) VALUES (2)");
             throw std::runtime_error("fallo propio");
         },
         "fallo propio"},
        // COMMIT after a failed statement rolls back: that is no success.
        {"a failed statement caught by the work",
         [](PgConnection& c) {
             c.exec("INSERT INTO v (id) VALUES (3)");
             EXPECT_THROW(c.exec("INSERT INTO v (id) VALUES (1)"), std::runtime_error);
         },
         "se deshizo"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const std::string error = error_of([&] { transaction(db(), f.work); });
        EXPECT_NE(error.find(f.error), std::string::npos) << error;
        EXPECT_EQ(count("v"), 1);
    }
    // The connection is out of every transaction: a new one starts and commits.
    transaction(db(), [](PgConnection& c) { c.exec("INSERT INTO v (id) VALUES (4)"); });
    EXPECT_EQ(count("v"), 2);
}

// The server's verdict decides a retry: a serialization failure or a deadlock runs the whole work
// again, up to the limit; any other failure ends it at once.
TEST_F(PgTest, TransactionRetriesOnlySerializationFailuresAndDeadlocks) {
    create_table(db());
    const struct {
        const char* sqlstate;
        int failures;
        int attempts;
        bool committed;
    } cases[] = {
        {"40001", 1, 2, true},
        {"40P01", 2, 3, true},
        {"40001", 99, kPgTransactionAttempts, false},
        {"23505", 1, 1, false},
    };
    std::int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sqlstate) + " x" + std::to_string(c.failures));
        ++id;
        int attempts = 0;
        const std::string error = error_of([&] {
            transaction(db(), [&](PgConnection& conn) {
                conn.exec("INSERT INTO v (id) VALUES ($1)", {id});
                if (++attempts <= c.failures)
                    conn.exec(std::string("DO $$BEGIN RAISE EXCEPTION 'choque' USING ERRCODE = '") +
                              c.sqlstate + "'; END$$");
            });
        });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(error.empty(), c.committed) << error;
        if (!c.committed) {
            EXPECT_EQ(db().last_sqlstate(), c.sqlstate);
        }
        EXPECT_EQ(db().exec("SELECT count(*) FROM v WHERE id = $1", {id}).int64(0, 0),
                  c.committed ? 1 : 0);
    }
}

// Two real transactions collide: the one whose snapshot went stale fails on the server, runs again
// on fresh data, and both changes stay.
TEST_F(PgTest, SerializationFailureBetweenTwoConnectionsIsRetried) {
    db().exec("CREATE TABLE saldo (id int8 PRIMARY KEY, monto int8)");
    db().exec("INSERT INTO saldo VALUES (1, 100)");
    PgConnection other(settings_);
    int attempts = 0;
    transaction(
        db(),
        [&](PgConnection& c) {
            const std::int64_t seen = c.exec("SELECT monto FROM saldo WHERE id = 1").int64(0, 0);
            if (++attempts == 1)
                transaction(other, [](PgConnection& o) {
                    o.exec("UPDATE saldo SET monto = monto + 10 WHERE id = 1");
                });
            c.exec("UPDATE saldo SET monto = $1 WHERE id = 1", {seen + 1});
        },
        PgIsolation::RepeatableRead);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(db().exec("SELECT monto FROM saldo WHERE id = 1").int64(0, 0), 111);
}

TEST_F(PgTest, AdvisoryLockHoldsUntilTheTransactionEnds) {
    PgConnection other(settings_);
    const std::int64_t key = 202405;
    const auto free_for_other = [&] {
        return transaction(other, [&](PgConnection& o) {
            return o.exec("SELECT pg_try_advisory_xact_lock($1)", {key}).boolean(0, 0);
        });
    };
    transaction(db(), [&](PgConnection& c) {
        c.lock_for_transaction(key);
        EXPECT_FALSE(free_for_other());
    });
    EXPECT_TRUE(free_for_other());
    // Outside a transaction the lock would end with its own statement.
    EXPECT_THROW(db().lock_for_transaction(key), std::logic_error);
}

// An agent's schema name comes from the user: whatever it holds, it names one schema and changes
// nothing else.
TEST_F(PgTest, HostileSchemaNamesStayNames) {
    const std::string names[] = {
        "Agente \"Uno\"; DROP SCHEMA public CASCADE; --",
        "MAYUSCULAS",
        "con espacios",
        "public, pg_temp",
        "Compañía Año ñ",
        "a.b",
        "x'); DROP TABLE t; --",
        std::string(63, 'z'),
        "ñandú" + std::string(56, 'x'),  // 63 bytes, with letters of two bytes
    };
    db().exec("CREATE TABLE public.marca (v text)");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        db().exec("CREATE SCHEMA " + db().quote_identifier(name));
        db().set_search_path(name);
        db().exec("CREATE TABLE t (v text)");
        db().exec("INSERT INTO t VALUES ($1)", {name});
        const PgResult r = db().exec(
            "SELECT n.nspname FROM pg_class c JOIN pg_namespace n "
            "ON n.oid = c.relnamespace WHERE c.relname = 't' AND n.nspname = current_schema()");
        ASSERT_EQ(r.rows(), 1);
        EXPECT_EQ(r.text(0, 0), name);
        EXPECT_EQ(db().exec("SELECT v FROM t").text(0, 0), name);
        EXPECT_EQ(db().exec("SELECT count(*) FROM public.marca").int64(0, 0), 0);
    }
    EXPECT_EQ(db().exec("SELECT count(*) FROM pg_namespace WHERE nspname = ANY($1::text[])",
                        {"{public,MAYUSCULAS}"})
                  .int64(0, 0),
              2);

    // Names the server would refuse or cut short, where two long names could meet.
    const std::string refused[] = {"", std::string(64, 'z'), "ñandú" + std::string(57, 'x'),
                                   std::string("a\0b", 3)};
    for (const std::string& name : refused)
        EXPECT_THROW(db().quote_identifier(name), std::runtime_error) << name;
}

TEST_F(PgTest, FailedConnectNamesTheServerButNeverThePassword) {
    const std::string password = "Clave-Secreta-91";
    PgSettings nobody_listens = settings_;
    nobody_listens.port = PgTestServer::unused_port();
    PgSettings no_database = settings_;
    no_database.database = "no_existe";
    // A database name is a name: read as a connection string it would reach database postgres.
    PgSettings conninfo_name = settings_;
    conninfo_name.database = "dbname=postgres";
    PgSettings no_user = settings_;
    no_user.user = "nadie";
    for (const PgSettings& s : {nobody_listens, no_database, conninfo_name, no_user}) {
        SCOPED_TRACE(s.port + " " + s.database + " " + s.user);
        const std::string error = error_of([&] { PgConnection c(s, password); });
        EXPECT_EQ(
            error.rfind("No se pudo conectar con el servidor de la oficina 127.0.0.1:" + s.port +
                            " (base de datos \"" + s.database + "\", usuario \"" + s.user + "\"): ",
                        0),
            0u)
            << error;
        EXPECT_EQ(error.find(password), std::string::npos) << error;
    }
}

TEST_F(PgTest, LostConnectionIsToldAndReset) {
    db().exec("CREATE SCHEMA \"Agente Uno\"");
    db().set_search_path("Agente Uno");
    PgConnection other(settings_);
    ASSERT_TRUE(other.exec("SELECT pg_terminate_backend($1::int4, 5000)", {db().backend_pid()})
                    .boolean(0, 0));

    const std::string error = error_of([&] { db().exec("SELECT 1"); });
    EXPECT_EQ(error.rfind("Se perdio la conexion con el servidor de la oficina (127.0.0.1:" +
                              settings_.port + ")",
                          0),
              0u)
        << error;
    EXPECT_FALSE(db().connected());

    db().reset();
    EXPECT_TRUE(db().connected());
    EXPECT_EQ(db().exec("SELECT current_schema()").text(0, 0), "Agente Uno");
}

}  // namespace
}  // namespace quorvi
