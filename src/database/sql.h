#pragma once
// Helpers of the storage layer for writing: one transaction around a piece of work, and binding a
// statement's parameters in one call. Internal to the layer: callers outside it never see SQL.

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/record.h"
#include "database/rows.h"

namespace quorvi {

// Opens a connection, starts a write transaction, runs f(db) and commits; an exception thrown by
// f rolls the transaction back and closes the connection. Gives what f gives. The transaction
// takes the write lock at its start (BEGIN IMMEDIATE), where the busy timeout makes it wait for
// another copy of the program; a transaction that read first and then asked to write would fail at
// once when the other copy had written meanwhile.
template <class F>
auto write_tx(F&& f) {
    auto db = get_connection();
    SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, SQLite::Database&>>) {
        f(*db);
        tx.commit();
    } else {
        auto result = f(*db);
        tx.commit();
        return result;
    }
}

// The same for a transaction whose new rows' parents the function checks itself: the connection's
// foreign-key checks are off, as the engine would check them by opening each parent table again
// for every row (insert_lines checks a whole batch with one statement).
template <class F>
void write_tx_parents_checked(F&& f) {
    auto db = get_connection();
    db->exec("PRAGMA foreign_keys=OFF");  // a fresh connection, closed at the end of the call
    SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
    f(*db);
    tx.commit();
}

// A text bound without a copy: it must outlive the statement's next step.
struct NoCopy {
    const std::string& text;
};
inline NoCopy no_copy(const std::string& text) { return NoCopy{text}; }

void bind_value(SQLite::Statement& st, int index, const Value& v);

template <class T>
void bind_one(SQLite::Statement& st, int index, const T& v) {
    if constexpr (std::is_same_v<T, Value>)
        bind_value(st, index, v);
    else if constexpr (std::is_same_v<T, NoCopy>)
        st.bindNoCopy(index, v.text);
    else if constexpr (std::is_same_v<T, bool>)
        st.bind(index, v ? 1 : 0);
    else if constexpr (std::is_integral_v<T> && sizeof(T) > sizeof(int))
        st.bind(index, static_cast<int64_t>(v));
    else
        st.bind(index, v);
}

// Binds the values to parameters 1, 2, ... in order.
template <class... Ts>
void bind_all(SQLite::Statement& st, const Ts&... values) {
    int index = 1;
    (bind_one(st, index++, values), ...);
}

// Prepares sql, binds the values and runs it once.
template <class... Ts>
void exec_bound(SQLite::Database& db, const char* sql, const Ts&... values) {
    SQLite::Statement st(db, sql);
    bind_all(st, values...);
    st.exec();
}

// The first row of a query with bound values, or an empty record.
template <class... Ts>
Record query_one(SQLite::Database& db, const char* sql, const Ts&... values) {
    SQLite::Statement st(db, sql);
    bind_all(st, values...);
    return read_one(st);
}

// Every row of a query with bound values.
template <class... Ts>
std::vector<Record> query_all(SQLite::Database& db, const char* sql, const Ts&... values) {
    SQLite::Statement st(db, sql);
    bind_all(st, values...);
    return read_all(st);
}

// The same on a connection of their own, closed before they return.
template <class... Ts>
Record select_one(const char* sql, const Ts&... values) {
    return query_one(*get_connection(), sql, values...);
}
template <class... Ts>
std::vector<Record> select_all(const char* sql, const Ts&... values) {
    return query_all(*get_connection(), sql, values...);
}

// valor_ut_vigente read on the given connection, as inside a transaction it runs.
double valor_ut_vigente(SQLite::Database& db);

bool ascii_iequals(std::string_view a, std::string_view b);
// A name as an SQL identifier in double quotes.
std::string quote_identifier(const std::string& name);
// A LIKE pattern that matches the text literally anywhere inside, with '\' as escape character.
std::string contains_pattern(std::string_view text);

}  // namespace quorvi
