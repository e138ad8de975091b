/*
 * Sends statements to a PostgreSQL server through libpq and turns its answers into owned results
 * or Spanish exceptions. Values become text in PgParam, go out through PgConnection::exec, and
 * come back as a PgResult whose typed reads parse the server's text. Bulk rows take another path:
 * copy_in opens the COPY, PgCopyWriter escapes and buffers the rows, and finish_copy ends it and
 * reads the outcome. Failures reported by the server meet in fail, which records the SQLSTATE
 * before it throws; transaction() in the header relies on that record, through retryable_failure,
 * to decide whether to run its work again.
 */
#include "database/pg_connection.h"

#include <libpq-fe.h>

#include <string.h>  // explicit_bzero
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <vector>

#include "rules/rules.h"

namespace quorvi {

namespace {

// The server's type ids of the parameters that are not texts (catalog/pg_type_d.h of the server's
// headers); a text goes with 0, so that the server infers its type from where it is used.
constexpr Oid kInt8Oid = 20;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBoolOid = 16;

// Bytes the rows of a bulk load gather before they go to the server.
constexpr std::size_t kCopyChunk = 64 * 1024;
// The longest identifier the server keeps whole (NAMEDATALEN - 1).
constexpr std::size_t kMaxIdentifier = 63;

Oid type_of(PgParam::Kind k) {
    switch (k) {
        case PgParam::Kind::Int64:
            return kInt8Oid;
        case PgParam::Kind::Float64:
            return kFloat8Oid;
        case PgParam::Kind::Bool:
            return kBoolOid;
        default:
            return 0;
    }
}

// libpq's messages end with a line break and may span several lines: one line for an error text.
std::string one_line(const char* s) {
    std::string out;
    // A run of blanks is only remembered here and written when a further character follows, so
    // leading and trailing ones vanish: "FATAL:  x\n\ty\n" becomes "FATAL: x y".
    bool space = false;
    for (const char* p = s ? s : ""; *p; ++p) {
        const bool ws = *p == ' ' || *p == '\n' || *p == '\r' || *p == '\t';
        if (ws) {
            space = !out.empty();
        } else {
            if (space) out.push_back(' ');
            space = false;
            out.push_back(*p);
        }
    }
    return out;
}

void ignore_notice(void*, const char*) {}

}  // namespace

// --- PgParam ----------------------------------------------------------------------------------

PgParam::PgParam(Whole w) : kind_(Kind::Int64) {
    // The longest 64-bit number, -9223372036854775808, takes 20 characters, so to_chars always has
    // room and its error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, w.v);
    text_.assign(buf, r.ptr);
}

PgParam::PgParam(double v) : kind_(Kind::Float64), text_(double_text(v)) {}

PgParam::PgParam(std::string_view s) : kind_(Kind::Text), text_(s) {
    // exec hands texts to libpq as C strings without lengths, so a text would be cut at its first
    // null character and the rest lost without an error.
    if (s.find('\0') != std::string_view::npos)
        throw std::runtime_error(
            "Un texto con el caracter nulo (U+0000) no se puede guardar en el servidor de la "
            "oficina");
}

PgParam::PgParam(const Value& v) {
    // A value that holds none of these three types leaves the parameter as it was initialised, a
    // null.
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        *this = PgParam(*i);
    } else if (const auto* d = std::get_if<double>(&v)) {
        *this = PgParam(*d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        *this = PgParam(*s);
    }
}

// --- PgResult ---------------------------------------------------------------------------------

PgResult::~PgResult() { PQclear(res_); }

PgResult& PgResult::operator=(PgResult&& o) noexcept {
    // Assigning a result to itself must not clear the rows it is to keep; otherwise the old result
    // is freed before the new one is taken over.
    if (this != &o) {
        PQclear(res_);
        res_ = std::exchange(o.res_, nullptr);
    }
    return *this;
}

// An empty PgResult counts no rows and no columns, so the range check in is_null throws before
// libpq is given the null pointer.
int PgResult::rows() const { return res_ ? PQntuples(res_) : 0; }
int PgResult::columns() const { return res_ ? PQnfields(res_) : 0; }

int PgResult::column(std::string_view name) const {
    // When two columns share a name, the first one is found.
    for (int c = 0; c < columns(); ++c)
        if (name == PQfname(res_, c)) return c;
    throw std::out_of_range("El resultado no tiene la columna " + std::string(name));
}

bool PgResult::is_null(int row, int col) const {
    // libpq answers "null" for a position outside the result, so without this check a wrong index
    // would pass for a null value.
    if (row < 0 || row >= rows() || col < 0 || col >= columns())
        throw std::out_of_range("Fila o columna fuera del resultado");
    return PQgetisnull(res_, row, col) != 0;
}

const char* PgResult::value(int row, int col) const {
    // Range and null are both checked here, on behalf of the typed reads. The pointer given back
    // belongs to the result and is valid only while that result lives.
    if (is_null(row, col))
        throw std::runtime_error("Valor nulo en la columna " + std::string(PQfname(res_, col)));
    return PQgetvalue(res_, row, col);
}

std::string PgResult::text(int row, int col) const {
    return std::string(value(row, col), static_cast<std::size_t>(PQgetlength(res_, row, col)));
}

std::int64_t PgResult::int64(int row, int col) const {
    const char* s = value(row, col);
    const char* end = s + std::strlen(s);
    std::int64_t v = 0;
    // The whole text must be used up: "12.5" stops at the point and throws instead of giving 12. A
    // number beyond 64 bits throws too, through the error code.
    const auto r = std::from_chars(s, end, v);
    if (r.ec != std::errc() || r.ptr != end)
        throw std::runtime_error("No es un numero entero: " + std::string(s));
    return v;
}

double PgResult::float64(int row, int col) const {
    const char* s = value(row, col);
    const char* end = s + std::strlen(s);
    double v = 0;
    // from_chars ignores the process locale, so the point is the decimal mark everywhere. It also
    // accepts the server's "NaN" and "Infinity".
    const auto r = std::from_chars(s, end, v);
    if (r.ec != std::errc() || r.ptr != end)
        throw std::runtime_error("No es un numero: " + std::string(s));
    return v;
}

bool PgResult::boolean(int row, int col) const {
    const std::string_view s = value(row, col);
    // In text format the server writes a boolean as a single letter, t or f.
    if (s == "t") return true;
    if (s == "f") return false;
    throw std::runtime_error("No es un valor logico: " + std::string(s));
}

// --- PgCopyWriter -----------------------------------------------------------------------------

void PgCopyWriter::row(std::span<const PgParam> fields) {
    bool first = true;
    for (const PgParam& f : fields) {
        if (!first) buf_.push_back('\t');
        first = false;
        if (f.is_null()) {
            // The null mark is written unescaped. A text made of the same two characters has its
            // backslash doubled below, so the server can tell the two apart.
            buf_ += "\\N";
            continue;
        }
        // The text format's escapes: a backslash, and the characters that end a field or a row.
        for (const char c : f.text()) {
            switch (c) {
                case '\\':
                    buf_ += "\\\\";
                    break;
                case '\t':
                    buf_ += "\\t";
                    break;
                case '\n':
                    buf_ += "\\n";
                    break;
                case '\r':
                    buf_ += "\\r";
                    break;
                default:
                    // Going byte by byte is enough for UTF-8: the bytes of a multibyte character
                    // are never equal to a backslash, tab or line break.
                    buf_.push_back(c);
            }
        }
    }
    buf_.push_back('\n');
    // The size is looked at after a whole row, so the buffer may pass the limit by up to one row.
    // What stays below it waits for the last flush in copy_in.
    if (buf_.size() >= kCopyChunk) flush();
}

void PgCopyWriter::flush() {
    if (buf_.empty()) return;
    conn_.put_copy_data(buf_);
    buf_.clear();
}

// --- PgConnection -----------------------------------------------------------------------------

PgConnection::PgConnection(const PgSettings& settings, std::optional<std::string_view> password)
    : settings_(settings) {
    // The password goes to libpq only, which keeps it for reset().
    std::string pw = password ? std::string(*password) : std::string();
    // Keys and values are paired by position: an entry added to one list needs its partner at the
    // same place in the other.
    std::vector<const char*> keys = {"host",
                                     "port",
                                     "dbname",
                                     "user",
                                     "sslmode",
                                     "application_name",
                                     "client_encoding",
                                     "options",
                                     "connect_timeout"};
    // extra_float_digits=3: doubles come back as their shortest exact text, whatever the server's
    // own setting.
    std::vector<const char*> values = {settings.host.c_str(),
                                       settings.port.c_str(),
                                       settings.database.c_str(),
                                       settings.user.c_str(),
                                       settings.sslmode.c_str(),
                                       "quorvi_retenciones",
                                       "UTF8",
                                       "-c extra_float_digits=3",
                                       "10"};
    if (password) {
        keys.push_back("password");
        values.push_back(pw.c_str());
    }
    // libpq reads the pairs up to the first null key, so these go last, after the optional
    // password.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname 0: a database name is a name, never read as a connection string.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    // Done before the status check so that the copy is also wiped when the constructor throws. A
    // plain memset could be dropped by the compiler, since nothing reads the text afterwards.
    explicit_bzero(pw.data(), pw.size());
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The reason is copied out first because PQerrorMessage points into the connection that
        // PQfinish frees. A null connection means libpq could not allocate one, and PQstatus
        // reports it as bad.
        const std::string reason = one_line(conn_ ? PQerrorMessage(conn_) : "sin memoria");
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be freed here.
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("No se pudo conectar con el servidor de la oficina " +
                                 server_name() + " (base de datos \"" + settings_.database +
                                 "\", usuario \"" + settings_.user + "\"): " + reason);
    }
    // The server's notices (an object that already exists...) are not shown anywhere.
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
}

bool PgConnection::needs_password(const PgSettings& settings) {
    const char* keys[] = {"host", "port", "dbname", "user", "sslmode", "connect_timeout", nullptr};
    const char* values[] = {settings.host.c_str(),
                            settings.port.c_str(),
                            settings.database.c_str(),
                            settings.user.c_str(),
                            settings.sslmode.c_str(),
                            "10",
                            nullptr};
    // A real connection attempt, made without a password. PQconnectionNeedsPassword is true only
    // when the server asked for one and none was found, so a wrong one in the password file gives
    // false. The probe is finished even when it failed, since it still holds memory.
    pg_conn* probe = PQconnectdbParams(keys, values, 0);
    const bool needs =
        probe && PQstatus(probe) != CONNECTION_OK && PQconnectionNeedsPassword(probe);
    PQfinish(probe);
    return needs;
}

PgConnection::~PgConnection() { PQfinish(conn_); }

std::string PgConnection::server_name() const {
    return (settings_.host.empty() ? std::string("localhost") : settings_.host) + ":" +
           settings_.port;
}

// This is the state libpq last saw, with no round trip to the server: a broken link shows only
// after some traffic has failed.
bool PgConnection::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

int PgConnection::backend_pid() const { return conn_ ? PQbackendPID(conn_) : 0; }

void PgConnection::fail(pg_result* raw) {
    // Takes ownership, so the result is freed as the exception leaves; the texts read from it
    // below are copied into the message before that. A null result is allowed, and the message
    // then comes from the connection.
    const PgResult r(raw);
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    // Set before any throw, because transaction() reads it through retryable_failure once the
    // exception has arrived.
    sqlstate_ = state ? state : "";
    if (!connected())
        throw std::runtime_error("Se perdio la conexion con el servidor de la oficina (" +
                                 server_name() + "): " + one_line(PQerrorMessage(conn_)));
    const char* primary = raw ? PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = one_line(primary ? primary : PQerrorMessage(conn_));
    if (const char* detail = raw ? PQresultErrorField(raw, PG_DIAG_MESSAGE_DETAIL) : nullptr)
        text += " (" + one_line(detail) + ")";
    throw std::runtime_error("Error del servidor de la oficina: " + text);
}

PgResult PgConnection::checked(pg_result* r) {
    // libpq gives a null result when it could not send the statement or ran out of memory; it is
    // handled as a fatal error.
    switch (r ? PQresultStatus(r) : PGRES_FATAL_ERROR) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY:
            return PgResult(r);
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
            // A COPY run through exec: end it so that the connection stays usable.
            PQclear(r);
            finish_copy("COPY solo con copy_in");
            throw std::logic_error("COPY solo con copy_in");
        default:
            fail(r);
    }
}

PgResult PgConnection::exec(const std::string& sql, std::span<const PgParam> params) {
    // Cleared so that an old code such as 40001 cannot make a later, unrelated exception look
    // worth retrying.
    sqlstate_.clear();
    std::vector<Oid> types;
    std::vector<const char*> values;
    types.reserve(params.size());
    values.reserve(params.size());
    for (const PgParam& p : params) {
        types.push_back(type_of(p.kind()));
        // These pointers lead into the parameters' own strings, which must stay alive and
        // unchanged until PQexecParams returns.
        values.push_back(p.is_null() ? nullptr : p.text().c_str());
    }
    // The protocol counts parameters in 16 bits. A batch of rows with 10 parameters each therefore
    // fits 6553 rows in one statement.
    if (params.size() > 65535) throw std::runtime_error("Demasiados parametros en una consulta");
    return checked(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(),
                                values.data(), nullptr, nullptr, 0));
}

void PgConnection::put_copy_data(const std::string& data) {
    // PQputCopyData takes an int length: a row larger than that goes in pieces.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    // The server reads the load as one stream, so a cut may fall inside a row: 2.5 GiB go as two
    // pieces of 1 GiB and one of 0.5 GiB.
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, data.size() - at);
        if (PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) != 1) fail(nullptr);
    }
}

void PgConnection::finish_copy(const char* abort_reason) {
    // With a reason the load is cancelled and nothing is thrown from here, so the caller's own
    // exception survives; with null it is completed and a failure throws. During a COPY FROM STDIN
    // the loop below ends at once, as there is no data to fetch.
    char* out = nullptr;
    while (PQgetCopyData(conn_, &out, 0) > 0) PQfreemem(out);  // a COPY TO run through exec
    if (PQputCopyEnd(conn_, abort_reason) != 1 && !abort_reason) fail(nullptr);
    pg_result* bad = nullptr;
    // The command is over for libpq only when PQgetResult gives null. The first result that is not
    // a success is kept for fail, and the others are freed.
    while (pg_result* r = PQgetResult(conn_)) {
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_COMMAND_OK || bad) {
            PQclear(r);
        } else {
            bad = r;
        }
        // While the connection is still in COPY state, PQgetResult would give such a result again
        // and again, and the loop would not end.
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT) break;  // the end did not go through
    }
    if (abort_reason) {
        // Here the failure is the server's report of the cancellation itself, so it is dropped.
        PQclear(bad);
        return;
    }
    // A link lost during the load can leave no failed result at all, hence the second test.
    if (bad || !connected()) fail(bad);
}

void PgConnection::copy_in(const std::string& copy_sql,
                           const std::function<void(PgCopyWriter&)>& produce) {
    sqlstate_.clear();
    pg_result* r = PQexecParams(conn_, copy_sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (!r || PQresultStatus(r) != PGRES_COPY_IN) {
        // Throws for a failed statement or a COPY in the other direction. Any other statement
        // returns normally, having already run, and the logic_error follows.
        checked(r);
        throw std::logic_error("copy_in necesita COPY ... FROM STDIN");
    }
    PQclear(r);
    PgCopyWriter writer(*this);
    try {
        produce(writer);
        // Sends the rows still below the chunk size; without it a small load would store nothing.
        writer.flush();
    } catch (...) {
        // The server counts the cancelled COPY as a failed statement, so a transaction around it
        // can then only be rolled back.
        finish_copy("carga cancelada");
        throw;
    }
    // The server's verdict on the rows, such as a broken constraint, is read here, so the load has
    // not succeeded until this returns.
    finish_copy(nullptr);
}

std::string PgConnection::quote_identifier(std::string_view name) {
    if (name.empty()) throw std::runtime_error("El nombre esta vacio");
    if (name.find('\0') != std::string_view::npos)
        throw std::runtime_error("El nombre contiene el caracter nulo (U+0000)");
    // The limit is in bytes, not characters: 31 letters "ñ" take 62 bytes in UTF-8 and pass, while
    // 32 take 64 and are refused.
    if (name.size() > kMaxIdentifier)
        throw std::runtime_error("El nombre \"" + std::string(name) +
                                 "\" es demasiado largo para el servidor de la oficina (mas de " +
                                 std::to_string(kMaxIdentifier) + " bytes)");
    char* q = PQescapeIdentifier(conn_, name.data(), name.size());
    if (!q)
        throw std::runtime_error("Nombre no valido para el servidor de la oficina: " +
                                 one_line(PQerrorMessage(conn_)));
    std::string out(q);
    PQfreemem(q);
    return out;
}

void PgConnection::set_search_path(std::string_view schema) {
    std::string name(schema);
    // The setting's value is itself parsed as a list of identifiers, so the name is quoted even
    // though it travels as a parameter: unquoted, "a,b" would be two schemas and capitals would be
    // folded. The false makes it last for the session.
    exec("SELECT set_config('search_path', $1, false)", {quote_identifier(name)});
    // Remembered only after the server accepted it, since reset() applies it again.
    schema_ = std::move(name);
}

void PgConnection::lock_for_transaction(std::int64_t key) {
    // Outside a transaction block the lock would be released as soon as its own statement ended,
    // and would protect nothing that follows.
    if (PQtransactionStatus(conn_) != PQTRANS_INTRANS)
        throw std::logic_error("Bloqueo de transaccion fuera de una transaccion");
    exec("SELECT pg_advisory_xact_lock($1)", {key});
}

void PgConnection::reset() {
    PQreset(conn_);
    sqlstate_.clear();
    if (PQstatus(conn_) != CONNECTION_OK)
        throw std::runtime_error("No se pudo conectar de nuevo con el servidor de la oficina " +
                                 server_name() + ": " + one_line(PQerrorMessage(conn_)));
    // The new session starts with the server's default search path, so unqualified names would
    // otherwise miss the agent's tables.
    if (!schema_.empty()) set_search_path(std::string(schema_));
}

void PgConnection::begin(PgIsolation isolation) {
    // A lost connection has an unknown transaction status. It is let through so that BEGIN fails
    // with the connection error instead of this misleading one.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE && connected())
        throw std::logic_error("Una transaccion dentro de otra");
    switch (isolation) {
        case PgIsolation::ReadCommitted:
            exec("BEGIN ISOLATION LEVEL READ COMMITTED");
            break;
        case PgIsolation::RepeatableRead:
            exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
            break;
        case PgIsolation::Serializable:
            exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
            break;
    }
}

void PgConnection::commit() {
    // COMMIT of a transaction in which a statement failed rolls it back and says so in its
    // command tag only: that must not pass for a commit.
    const PgResult r = exec("COMMIT");
    // This happens when the work caught an exception from exec and carried on. The COMMIT itself
    // succeeded and left no SQLSTATE, so transaction() passes this exception on without another
    // attempt.
    if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
        throw std::runtime_error(
            "La transaccion se deshizo en el servidor de la oficina: una operacion dentro de ella "
            "fallo");
}

void PgConnection::rollback_quietly() noexcept {
    if (!conn_) return;
    const PGTransactionStatusType st = PQtransactionStatus(conn_);
    // Uses PQexec directly because exec would clear the SQLSTATE that transaction() checks right
    // after this call, and could throw. When no transaction is open, or the link is lost, nothing
    // is sent.
    if (st == PQTRANS_INTRANS || st == PQTRANS_INERROR) PQclear(PQexec(conn_, "ROLLBACK"));
}

bool PgConnection::retryable_failure() const {
    // 40001 is a serialization failure and 40P01 a deadlock. Without a live connection another
    // attempt would fail at its BEGIN.
    return (sqlstate_ == "40001" || sqlstate_ == "40P01") && connected();
}

}  // namespace quorvi
