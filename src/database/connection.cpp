#include "database/connection.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "database/open_errors.h"
#include "database/storage.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// The folders behind _base_dir. Database calls may come from more than one thread.
struct DataDirs {
    std::mutex lock;
    fs::path override_dir;           // guarded by lock: set_base_dir's folder
    std::optional<fs::path> chosen;  // guarded by lock: the default folder, once decided
};

DataDirs& data_dirs() {
    static DataDirs dirs;
    return dirs;
}

// A folder under the system's program folders, which only the package manager writes.
bool system_folder(const fs::path& dir) {
    const fs::path abs = dir.lexically_normal();
    for (const char* top : {"/usr", "/bin", "/sbin"}) {
        const fs::path rel = abs.lexically_relative(top);
        if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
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

// Opened read-write, a file this process may not write falls back to read-only, and the engine
// then creates its -wal and -shm with the file's read-only permission; that -shm keeps every later
// start from writing even once the file's permission is fixed. So such a file is refused first.
void refuse_read_only(const std::string& path) {
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        throw SQLite::Exception("attempt to write a readonly database", SQLITE_READONLY);
}

// Side files left read-only by such an open (of an earlier version of this program, or of another
// program) get the database file's permission back.
void repair_side_files(const std::string& path) {
    struct stat db {};
    if (::stat(path.c_str(), &db) != 0) return;
    for (const char* side : {"-wal", "-shm"}) {
        const std::string file = path + side;
        if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
            ::chmod(file.c_str(), db.st_mode & 07777);
    }
}

// The file holds the data only while it is the back end in use. With the office's server in use,
// an operation that only the file offers yet must fail rather than read or write the local file.
void refuse_unless_file_in_use() {
    if (!archivo_en_uso())
        throw std::runtime_error(
            "Esta operacion todavia no esta disponible con el servidor de la oficina");
}

}  // namespace

fs::path exe_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path();
    return exe.parent_path();
}

fs::path choose_data_dir(const fs::path& beside, const fs::path& user_dir) {
    if (user_dir.empty()) return beside;
    if (!system_folder(beside) && ::access(beside.c_str(), W_OK) == 0) return beside;
    // A folder that cannot be made shows up as the database's own open failure, with its path.
    std::error_code ec;
    fs::create_directories(user_dir, ec);
    return user_dir;
}

void decide_data_dir(const fs::path& beside, const fs::path& user_dir) {
    fs::path dir = choose_data_dir(beside, user_dir);
    DataDirs& dirs = data_dirs();
    const std::lock_guard<std::mutex> hold(dirs.lock);
    dirs.chosen = std::move(dir);
}

void set_user_data_dir(const fs::path& dir) { decide_data_dir(exe_dir(), dir); }

fs::path _base_dir() {
    DataDirs& dirs = data_dirs();
    const std::lock_guard<std::mutex> hold(dirs.lock);
    if (!dirs.override_dir.empty()) return dirs.override_dir;
    // Decided once: a folder that turns read-only later gives an error, not another folder.
    if (!dirs.chosen) dirs.chosen = choose_data_dir(exe_dir(), {});
    return *dirs.chosen;
}

void set_base_dir(const fs::path& dir) {
    DataDirs& dirs = data_dirs();
    const std::lock_guard<std::mutex> hold(dirs.lock);
    dirs.override_dir = dir;
}

std::string get_db_path() { return (_base_dir() / DB_NAME).string(); }

std::unique_ptr<SQLite::Database> get_connection() {
    refuse_unless_file_in_use();
    const std::string path = get_db_path();
    refuse_read_only(path);
    repair_side_files(path);
    // A connection never leaves the thread that opened it, so the engine's own locking is not
    // needed.
    auto db = std::make_unique<SQLite::Database>(
        path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, BUSY_TIMEOUT_MS);
    use_wal(*db);
    db->exec("PRAGMA foreign_keys=ON");
    db->exec("PRAGMA cache_size=-65536");
    return db;
}

std::unique_ptr<SQLite::Database> connect_existing() {
    refuse_unless_file_in_use();
    const std::string path = get_db_path();
    if (::access(path.c_str(), F_OK) != 0) return nullptr;
    refuse_read_only(path);
    repair_side_files(path);
    return std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX,
                                              BUSY_TIMEOUT_MS);
}

std::string texto_error(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = s->getErrorCode() & 0xff;  // primary code of an extended one
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return "La base de datos esta ocupada por otro programa (quizas otra copia de este "
                   "programa). Espere unos segundos y vuelva a intentarlo.";
        if (code == SQLITE_CONSTRAINT) {
            // The engine's own text is English ("FOREIGN KEY constraint failed").
            if (s->getExtendedErrorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ||
                s->getErrorCode() == SQLITE_CONSTRAINT_FOREIGNKEY)
                return "No se guardo nada: un dato se refiere a un beneficiario o periodo que ya "
                       "no existe (quizas otra copia de este programa lo elimino). Actualice la "
                       "pagina y vuelva a intentarlo.";
            return "No se guardo nada: los datos no cumplen una regla de la base de datos (un "
                   "dato repetido o que falta).";
        }
    }
    if (auto text = texto_error_apertura(e)) return *text;
    return e.what();
}

}  // namespace quorvi
