#include "database/agent_info.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <system_error>

#include "database/connection.h"
#include "database/rows.h"

namespace quorvi {

namespace {

namespace fs = std::filesystem;

// A file as the engine's URI names it: "file://" and the path with forward slashes (after a "/"
// when it starts with a drive letter), the characters that would end or escape the path
// percent-encoded.
std::string file_uri(const fs::path& file) {
    const std::string path = file.generic_string();
    std::string out = path.starts_with('/') ? "file://" : "file:///";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<AgentInfo> leer_agente(const fs::path& folder) {
    const fs::path db = folder / DB_NAME;
    std::error_code ec;
    if (!fs::is_regular_file(db, ec)) return std::nullopt;
    try {
        // A database whose writes all reached the main file (no -wal beside it) is read as an
        // immutable file, so that the engine makes no side file; one still in use by a copy of
        // the program is read through its existing -wal and -shm.
        fs::path wal = db, shm = db;
        wal += "-wal";
        shm += "-shm";
        const bool live = fs::exists(wal, ec) && fs::exists(shm, ec);
        const std::string uri = file_uri(db) + (live ? "?mode=ro" : "?mode=ro&immutable=1");
        SQLite::Database conn(uri, SQLite::OPEN_READONLY | SQLite::OPEN_URI);
        SQLite::Statement st(conn,
                             "SELECT nombre_agente, rif_agente FROM configuracion WHERE id = 1");
        if (!st.executeStep()) return AgentInfo{};
        auto text = [&](int i) {
            const Value v = column_value(st.getColumn(i));
            return value_text(v);
        };
        return AgentInfo{text(0), text(1)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quorvi
