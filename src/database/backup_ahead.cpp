// The copy of the database taken ahead of an import, while its preview is on screen.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "database/backup.h"
#include "database/backup_steps.h"
#include "database/connection.h"
#include "database/storage.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

std::int64_t data_version(SQLite::Database& db) {
    return db.execAndGet("PRAGMA data_version").getInt64();
}

// A checked copy under its temporary name, and the connection that tells whether the database
// changed since: PRAGMA data_version on one connection changes when any other connection commits,
// and every operation of the program writes through a connection of its own.
struct CopyAhead {
    fs::path db_path;
    backup_steps::CheckedCopy copied;
    std::unique_ptr<SQLite::Database> watcher;
    std::int64_t version = 0;

    ~CopyAhead() {
        watcher.reset();
        if (!copied.temp.empty()) backup_steps::discard_copy(copied.temp);
    }
    bool current() {
        std::error_code ec;
        return db_path == fs::path(get_db_path()) && fs::is_regular_file(copied.temp, ec) &&
               data_version(*watcher) == version;
    }
};

// The copy and the thread taking it. The thread is joined before the copy is touched, and at the
// program's end before the copy is removed.
struct Ahead {
    std::mutex mutex;  // guards copy; held by the thread while it takes one
    std::optional<CopyAhead> copy;
    std::thread worker;

    void join() {
        if (worker.joinable()) worker.join();
    }
    ~Ahead() { join(); }
};

Ahead& ahead() {
    static Ahead a;
    return a;
}

void take_copy() {
    Ahead& a = ahead();
    const std::lock_guard lock(a.mutex);
    a.copy.reset();
    try {
        const fs::path db_path = get_db_path();
        if (!fs::exists(db_path)) return;
        CopyAhead& c = a.copy.emplace();
        c.db_path = db_path;
        c.watcher = get_connection();
        c.copied = backup_steps::copy_for_backup(
            *c.watcher, [&c](SQLite::Database& db) { c.version = data_version(db); });
    } catch (const std::exception&) {
        // No copy ahead: backup_db copies as usual, and reports what fails then.
        a.copy.reset();
    }
}

}  // namespace

void anticipar_backup() {
    Ahead& a = ahead();
    a.join();
    if (!archivo_en_uso()) return;  // no file to copy: backup_db takes none either
    try {
        a.worker = std::thread(take_copy);
    } catch (const std::system_error&) {
        // No thread to spare: backup_db copies as usual.
    }
}

void descartar_backup_anticipado() {
    Ahead& a = ahead();
    a.join();
    const std::lock_guard lock(a.mutex);
    a.copy.reset();
}

namespace backup_steps {

bool use_copy_ahead() {
    Ahead& a = ahead();
    a.join();
    const std::lock_guard lock(a.mutex);
    if (!a.copy) return false;
    bool current = false;
    try {
        current = a.copy->current();
    } catch (const std::exception&) {
        // A watcher that cannot tell: the copy is not trusted.
    }
    if (!current) {
        a.copy.reset();
        return false;
    }
    const backup_steps::CheckedCopy copied = a.copy->copied;
    a.copy->copied.temp.clear();
    a.copy.reset();
    name_backup(copied);
    return true;
}

void wait_for_copy_ahead() { ahead().join(); }

}  // namespace backup_steps

}  // namespace quorvi
