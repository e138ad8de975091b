#include "database/connection.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace quorvi {

namespace fs = std::filesystem;

namespace {

fs::path& base_dir_override() {
    static fs::path dir;
    return dir;
}

// Switching a new file to WAL takes an exclusive lock for which the engine does not wait: two
// copies of the program creating the file together would get "database is locked" at once. So
// the switch is retried for as long as the busy timeout.
void use_wal(SQLite::Database& db) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    for (;;) {
        try {
            db.exec("PRAGMA journal_mode=WAL");
            return;
        } catch (const SQLite::Exception& e) {
            if ((e.getErrorCode() & 0xff) != SQLITE_BUSY || Clock::now() >= until) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

fs::path _base_dir() {
    const fs::path& dir = base_dir_override();
    if (!dir.empty()) return dir;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path();
    return exe.parent_path();
}

void set_base_dir(const fs::path& dir) { base_dir_override() = dir; }

std::string get_db_path() { return (_base_dir() / DB_NAME).string(); }

std::unique_ptr<SQLite::Database> get_connection() {
    // A connection never leaves the thread that opened it, so the engine's own locking is not
    // needed.
    auto db = std::make_unique<SQLite::Database>(
        get_db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
        BUSY_TIMEOUT_MS);
    use_wal(*db);
    db->exec("PRAGMA foreign_keys=ON");
    db->exec("PRAGMA cache_size=-65536");
    return db;
}

std::string texto_error(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = s->getErrorCode() & 0xff;  // primary code of an extended one
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return "La base de datos esta ocupada por otro programa (quizas otra copia de este "
                   "programa). Espere unos segundos y vuelva a intentarlo.";
    }
    return e.what();
}

}  // namespace quorvi
