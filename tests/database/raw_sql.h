#pragma once
// The storage tests' own view of the database file: a connection of their own, as another program
// or a person editing the file would open, and the first column of a query's rows.

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "database/connection.h"

namespace quorvi::testing {

inline SQLite::Database raw() { return SQLite::Database(get_db_path(), SQLite::OPEN_READWRITE); }

inline std::vector<std::string> strings(const std::string& sql) {
    SQLite::Database db = raw();
    SQLite::Statement st(db, sql);
    std::vector<std::string> out;
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}

}  // namespace quorvi::testing
