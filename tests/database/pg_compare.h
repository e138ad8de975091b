#pragma once
// The office server's storage against the SQLite file's, record by record: column names, order
// and value kinds included. A fixture with both back ends side by side, the file through the free
// functions and the server through pg(), on a database whose default collation is Spanish, so that
// any text comparison left to the database's default would show.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/database.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "pg_server.h"
#include "raw_sql.h"
#include "rules/rules.h"
#include "temp_base_dir.h"

namespace quorvi::testing {

// A schema name that needs its quotes.
inline constexpr const char* kSchema = "Agente \"Ñandú\" 01";

// A database whose default collation is ICU's Spanish one, which orders "ÁLVARO" before "BETO"
// and lower case before upper case, unlike the bytes.
inline PgSettings spanish_database(PgTestServer& server) {
    static int made = 0;
    const std::string name = "orden_es_" + std::to_string(++made);
    PgConnection admin(server.settings());
    admin.exec("CREATE DATABASE " + name +
               " TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C' LOCALE_PROVIDER icu ICU_LOCALE "
               "'es'");
    return server.settings(name);
}

// A value with its kind, so that an integer 1 and a double 1.0 differ in a failure's message too.
inline std::string describe(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return "null";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return "int " + std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return "double " + double_text(*d);
    return "text '" + std::get<std::string>(v) + "'";
}

// Time stamps each engine takes from its own clock: compared by their form only.
inline bool engine_stamp(const std::string& column) { return column == "created_at"; }

// Whether a text has the form YYYY-MM-DD HH:MM:SS.
inline bool stamp_form(const std::string& t) {
    const std::string_view form = "0000-00-00 00:00:00";
    if (t.size() != form.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (form[i] == '0' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != form[i])
            return false;
    return true;
}

inline void expect_same(const Record& file, const Record& server, const std::string& where) {
    std::vector<std::string> kf, ks;
    for (std::size_t i = 0; i < file.size(); ++i) kf.push_back(file.key_at(i));
    for (std::size_t i = 0; i < server.size(); ++i) ks.push_back(server.key_at(i));
    ASSERT_EQ(kf, ks) << where;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const std::string at = where + ", " + kf[i];
        if (engine_stamp(kf[i])) {
            EXPECT_TRUE(stamp_form(file.get_text(kf[i]))) << at;
            EXPECT_TRUE(stamp_form(server.get_text(kf[i])))
                << at << ": " << describe(server.value_at(i));
            continue;
        }
        EXPECT_EQ(describe(file.value_at(i)), describe(server.value_at(i))) << at;
    }
}

inline void expect_same(const std::vector<Record>& file, const std::vector<Record>& server,
                        const std::string& where) {
    ASSERT_EQ(file.size(), server.size()) << where;
    for (std::size_t i = 0; i < file.size(); ++i)
        expect_same(file[i], server[i], where + ", row " + std::to_string(i));
}

inline void expect_same(const std::optional<Record>& file, const std::optional<Record>& server,
                        const std::string& where) {
    ASSERT_EQ(file.has_value(), server.has_value()) << where;
    if (file) expect_same(*file, *server, where);
}

inline BatchEntry line(std::int64_t pid, std::int64_t bid, std::string fecha, double monto = 1000,
                       std::string fac = "F-1") {
    return BatchEntry{pid,   bid, std::move(fac), "C-1", std::move(fecha),   "002",
                      monto, 3.0, 30.25,          0.0,   "IMPORTADO_MEDICOS"};
}

class PgStorageTest : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        server_ = PgTestServer::instance();
        if (!server_) GTEST_SKIP() << PgTestServer::missing_text();
        settings_ = spanish_database(*server_);
        // Time stamps the program takes from its own clock are the same on both.
        set_clock([] { return testing::fixed_day(2026, 3, 15); });
        init_db();
        pg_.emplace(settings_, kSchema);
        pg_->init_db();
    }

    PgStorage& pg() { return *pg_; }
    // The server's rows of a query, read as the storage reads them.
    std::vector<Record> pg_rows(const std::string& sql) {
        PgConnection c(settings_);
        c.set_search_path(kSchema);
        return pg_records(c.exec(sql));
    }
    std::vector<Record> file_rows(const std::string& sql) {
        SQLite::Database db = testing::raw();
        SQLite::Statement st(db, sql);
        std::vector<Record> out;
        while (st.executeStep()) {
            Record r;
            for (int i = 0; i < st.getColumnCount(); ++i) {
                const SQLite::Column c = st.getColumn(i);
                Value v;
                if (c.isInteger()) v = c.getInt64();
                if (c.isFloat()) v = c.getDouble();
                if (c.isText()) v = c.getString();
                r.set(st.getColumnName(i), std::move(v));
            }
            out.push_back(std::move(r));
        }
        return out;
    }
    void expect_same_table(const std::string& sql) {
        expect_same(file_rows(sql), pg_rows(sql), sql);
    }
    // Runs the same statement on both back ends' tables.
    void both_exec(const std::string& sql) {
        testing::raw().exec(sql);
        PgConnection c(settings_);
        c.set_search_path(kSchema);
        c.exec(sql);
    }

    // The same period and beneficiary on both; their ids agree.
    std::int64_t periodo(int anio, int mes) {
        const std::int64_t id = get_or_create_periodo(anio, mes).get_int("id");
        EXPECT_EQ(pg().get_or_create_periodo(anio, mes).get_int("id"), id);
        return id;
    }
    std::int64_t benef(const std::string& rif, const std::string& nombre) {
        const std::int64_t id = get_or_create_beneficiario(rif, nombre).get_int("id");
        EXPECT_EQ(pg().get_or_create_beneficiario(rif, nombre).get_int("id"), id);
        return id;
    }
    void expect_same_lines(std::int64_t pid, const std::string& where) {
        expect_same(get_retenciones_periodo(pid), pg().get_retenciones_periodo(pid), where);
        expect_same(get_retenciones_periodo(pid, true), pg().get_retenciones_periodo(pid, true),
                    where + " (selected)");
    }

    PgTestServer* server_ = nullptr;
    PgSettings settings_;
    std::optional<PgStorage> pg_;
};

}  // namespace quorvi::testing
