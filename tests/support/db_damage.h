#pragma once
// Damage done on purpose to a database file: one page whose b-tree header is broken, so that the
// file still opens and copies page by page but its structure is not sound.

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvi::testing {

// The first page of a table or index.
inline std::int64_t root_page(const std::filesystem::path& db, const std::string& name) {
    SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
    SQLite::Statement st(d, "SELECT rootpage FROM sqlite_master WHERE name = ?");
    st.bind(1, name);
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

// Breaks the b-tree header of one page (the schema's page is 1, its header after the file's).
inline void damage_page(const std::filesystem::path& db, std::int64_t page) {
    std::int64_t page_size = 0;
    {
        SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
        page_size = d.execAndGet("PRAGMA page_size").getInt64();
    }
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * page_size + (page == 1 ? 100 : 0));
    const char garbage[8] = {0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f};
    f.write(garbage, sizeof garbage);
}

// Breaks the first page of a table or index.
inline void damage_root(const std::filesystem::path& db, const std::string& name) {
    damage_page(db, root_page(db, name));
}

}  // namespace quorvi::testing
