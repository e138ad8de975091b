#pragma once
// A connection to a PostgreSQL server, for an office that keeps its agents on one server (one agent
// per schema). Internal to the storage layer: callers outside it never see it.
//
// Every value travels as a parameter, never spliced into SQL; the only text of a user's that ever
// reaches SQL is an identifier, quoted by quote_identifier. Numbers are written and read without
// the process locale. Errors are std::runtime_error with a Spanish text; a password never appears
// in one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "database/record.h"

struct pg_conn;
struct pg_result;

namespace quorvi {

// Where the server is and who connects. The password is not part of it: it is asked for when
// needed and handed to PgConnection only, held in memory, never written anywhere. Without one,
// libpq looks in ~/.pgpass (or the file PGPASSFILE names) by itself.
struct PgSettings {
    std::string host;
    std::string port = "5432";
    std::string database;
    std::string user;
    std::string sslmode = "prefer";
};

// One parameter of a statement or one field of a bulk load: null, a whole number, a double, a
// logical value or a text, kept as the text the server reads (text-format parameters). A whole
// number goes as bigint and a double as double precision (write $1::int4 where a function wants
// an integer); a text or a null goes untyped, and the server gives it the type its place needs.
class PgParam {
public:
    enum class Kind { Null, Int64, Float64, Bool, Text };

    PgParam() = default;
    PgParam(std::monostate) {}
    PgParam(std::nullopt_t) {}
    PgParam(bool b) : kind_(Kind::Bool), text_(b ? "t" : "f") {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) PgParam(T v) : PgParam(whole(v)) {}
    PgParam(double v);
    // A text may not hold the character U+0000, which the server cannot store: throws.
    PgParam(std::string_view s);
    PgParam(const std::string& s) : PgParam(std::string_view(s)) {}
    PgParam(const char* s) : PgParam(std::string_view(s)) {}
    PgParam(const Value& v);
    template <class T>
    PgParam(const std::optional<T>& v) : PgParam(v ? PgParam(*v) : PgParam()) {}

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    const std::string& text() const { return text_; }

private:
    struct Whole {
        std::int64_t v;
    };
    template <class T>
    static Whole whole(T v) {
        if (!std::in_range<std::int64_t>(v))
            throw std::runtime_error("Numero entero demasiado grande para el servidor");
        return Whole{static_cast<std::int64_t>(v)};
    }
    PgParam(Whole w);

    Kind kind_ = Kind::Null;
    std::string text_;
};

// The rows of one statement's result; frees it when it goes away. Rows and columns count from 0.
// Typed reads of a null value or of a text that is not of the type throw.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* r) : res_(r) {}
    ~PgResult();
    PgResult(PgResult&& o) noexcept : res_(std::exchange(o.res_, nullptr)) {}
    PgResult& operator=(PgResult&& o) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    // The index of a column by its exact name (no case folding); throws when there is none.
    int column(std::string_view name) const;

    bool is_null(int row, int col) const;
    std::string text(int row, int col) const;
    std::int64_t int64(int row, int col) const;
    double float64(int row, int col) const;
    bool boolean(int row, int col) const;

    pg_result* get() const { return res_; }

private:
    const char* value(int row, int col) const;

    pg_result* res_ = nullptr;
};

class PgConnection;

// Writes the rows of a bulk load (COPY ... FROM STDIN in text format), escaped, in chunks.
class PgCopyWriter {
public:
    void row(std::initializer_list<PgParam> fields) {
        row(std::span(fields.begin(), fields.size()));
    }
    void row(std::span<const PgParam> fields);

private:
    friend class PgConnection;
    explicit PgCopyWriter(PgConnection& conn) : conn_(conn) {}
    void flush();

    PgConnection& conn_;
    std::string buf_;
};

enum class PgIsolation { ReadCommitted, RepeatableRead, Serializable };

// How often transaction() runs its work when the server keeps answering with a serialization
// failure or a deadlock.
inline constexpr int kPgTransactionAttempts = 5;

class PgConnection {
public:
    // Connects; throws naming the server (host:port, database, user) and libpq's reason.
    explicit PgConnection(const PgSettings& settings,
                          std::optional<std::string_view> password = std::nullopt);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with text-format parameters ($1, $2...).
    PgResult exec(const std::string& sql, std::initializer_list<PgParam> params = {}) {
        return exec(sql, std::span(params.begin(), params.size()));
    }
    PgResult exec(const std::string& sql, std::span<const PgParam> params);

    // Runs copy_sql (COPY ... FROM STDIN, text format) and hands produce a writer for the rows.
    // When produce throws, the load is cancelled (nothing of it stays) and the exception goes on.
    void copy_in(const std::string& copy_sql, const std::function<void(PgCopyWriter&)>& produce);

    // An identifier quoted for SQL ("Ag""ente"), the only way a user's text becomes part of a
    // statement. Throws for an empty name and for one longer than the server keeps (63 bytes),
    // which the server would cut silently, so that two long names could meet.
    std::string quote_identifier(std::string_view name);
    // Makes the schema the only one unqualified names refer to, for the rest of the session and
    // again after reset().
    void set_search_path(std::string_view schema);

    // Takes the advisory lock of the key until the current transaction ends; waits while another
    // transaction holds it.
    void lock_for_transaction(std::int64_t key);

    // Whether the server wants a password that neither the settings nor libpq's password file
    // give: then the program asks the user for one. False when it connects without, or fails for
    // another reason (which the real connection then reports).
    static bool needs_password(const PgSettings& settings);

    // Connects again with the same settings, after a lost connection.
    void reset();
    bool connected() const;
    int backend_pid() const;
    // "host:port" of the server, "localhost" for an empty host.
    std::string server_name() const;
    // The SQLSTATE of the last statement that failed on the server, empty when it did not.
    const std::string& last_sqlstate() const { return sqlstate_; }

    // The pieces of transaction().
    void begin(PgIsolation isolation);
    void commit();
    void rollback_quietly() noexcept;
    // Whether the last failure was a serialization failure or a deadlock: running the whole
    // transaction again may succeed.
    bool retryable_failure() const;

private:
    friend class PgCopyWriter;
    PgResult checked(pg_result* r);
    [[noreturn]] void fail(pg_result* r);
    void put_copy_data(const std::string& data);
    void finish_copy(const char* abort_reason);

    pg_conn* conn_ = nullptr;
    PgSettings settings_;
    std::string schema_;
    std::string sqlstate_;
};

// Runs f(conn) in one transaction of the given isolation level and commits; on an exception rolls
// back and lets it go on. When the server ends the transaction with a serialization failure or a
// deadlock, f runs again (up to kPgTransactionAttempts times in all), so f must do all its reading
// and writing through the connection and have no other effect. Gives what f gives.
template <class F>
auto transaction(PgConnection& conn, F&& f, PgIsolation isolation = PgIsolation::ReadCommitted) {
    for (int attempt = 1;; ++attempt) {
        conn.begin(isolation);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, PgConnection&>>) {
                f(conn);
                conn.commit();
                return;
            } else {
                auto result = f(conn);
                conn.commit();
                return result;
            }
        } catch (...) {
            conn.rollback_quietly();
            if (attempt >= kPgTransactionAttempts || !conn.retryable_failure()) throw;
        }
        // A short pause, longer each time, so that the transactions that collided spread out.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    }
}

}  // namespace quorvi
