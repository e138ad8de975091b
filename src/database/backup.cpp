#include "database/backup.h"

#include "database/backup_steps.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "database/clock.h"
#include "database/connection.h"
#include "database/files.h"
#include "database/open_errors.h"
#include "database/page_cache.h"
#include "database/storage.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// A copy in the making is named ".quorvi_retenciones_bk_tmp_" + temp_tag() + ".db": the leading dot
// keeps it out of the rotation, the tag tells whether the program making it still runs.
constexpr std::string_view kTempPrefix = ".quorvi_retenciones_bk_tmp_";
// The files the engine keeps beside a database.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

fs::path temp_path(const fs::path& folder) {
    return folder / (std::string(kTempPrefix) + temp_tag() + ".db");
}

// Whether a file of the folder is what a backup cut short left: a temporary copy (or a side file
// of one) whose maker no longer runs on this machine, or that nobody has touched for an hour.
bool is_leftover(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.compare(0, kTempPrefix.size(), kTempPrefix) != 0) return false;
    return is_stale_temp(path, std::string_view(name).substr(kTempPrefix.size()));
}

// Removes the engine's files beside a database file, as far as it can; never throws.
void remove_side_files(const fs::path& path) {
    std::error_code ec;
    for (const char* side : kSideFiles) fs::remove(path.string() + side, ec);
}

// Removes a temporary copy with its side files, as far as it can; never throws.
void discard(const fs::path& temp) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    remove_side_files(temp);
}

// Carries the access and modification times (nanoseconds included) and permission bits of a file.
void copy_times_and_permissions(const struct stat& src, const fs::path& dst) {
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0)
        throw fs::filesystem_error("No se pudieron copiar las fechas del archivo", dst,
                                   std::error_code(errno, std::generic_category()));
    fs::permissions(dst, static_cast<fs::perms>(src.st_mode & 07777), fs::perm_options::replace);
}

// Turns a failure into the text about the file it concerns.
using Explain = std::function<std::string(const std::exception&)>;

// Runs `step`; a failure leaves as std::runtime_error with the text `explain` gives it.
template <class F>
void explained(const Explain& explain, F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        throw std::runtime_error(explain(e));
    }
}

// The database in use: the live file's wording.
std::string about_database(const std::exception& e) { return texto_error(e); }

// A new copy being written into `folder`.
Explain about_folder(const fs::path& folder) {
    return [folder](const std::exception& e) { return texto_error_copia_nueva(e, folder); };
}

// Whether a database passes PRAGMA quick_check or integrity_check: the single answer "ok". A report
// of problems starts with a row that holds the heading "*** in database main ***" and the first
// problem together, so any other answer is a problem, as is a check that stops on a page it cannot
// read.
bool passes(SQLite::Database& db, const char* check_sql) {
    std::vector<std::string> rows;
    try {
        SQLite::Statement check(db, check_sql);
        while (check.executeStep() && rows.size() < 2)
            rows.push_back(check.getColumn(0).getString());
    } catch (const SQLite::Exception&) {
        return false;
    }
    return rows.size() == 1 && rows[0] == "ok";
}

// Copies the open database `src` into the new file `to` with the engine's online backup: every page
// in one step inside one read transaction of the source (`on_snapshot` runs in it first), so that
// the copy is one committed state even while another copy of the program writes. The copy is left
// as one self-contained file (rollback journal, not WAL) and must pass `check_sql` (PRAGMA
// quick_check, or the slower and thorough integrity_check before a restore). A failure leaves as
// std::runtime_error with the text about its file: `about_source` for reading the source and for a
// copy that fails its check (its pages are the source's), the folder's for writing the copy.
void copy_database(SQLite::Database& src, const fs::path& to, const char* check_sql,
                   const Explain& about_source,
                   const std::function<void(SQLite::Database&)>& on_snapshot = {}) {
    const Explain about_copy = about_folder(to.parent_path());
    std::unique_ptr<SQLite::Database> dst;
    explained(about_copy, [&] {
        dst = std::make_unique<SQLite::Database>(to.string(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    });
    {
        std::optional<SQLite::Transaction> snapshot;
        explained(about_source, [&] {
            snapshot.emplace(src);
            src.execAndGet("SELECT COUNT(*) FROM sqlite_master");
            if (on_snapshot) on_snapshot(src);
        });
        const SmallCache small(src);
        SQLite::Backup backup(*dst, src);
        const int rc = backup.executeStep(-1);
        if (rc != SQLITE_DONE) {
            const SQLite::Exception failure(sqlite3_errstr(rc), rc);
            // Reading fails on the source's pages; anything else is the copy's writing.
            const int primary = rc & 0xff;
            const bool reading = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ||
                                 primary == SQLITE_BUSY || primary == SQLITE_LOCKED ||
                                 rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ;
            throw std::runtime_error(reading ? about_source(failure) : about_copy(failure));
        }
    }
    explained(about_copy, [&] { dst->exec("PRAGMA journal_mode=DELETE"); });
    if (!passes(*dst, check_sql))
        throw std::runtime_error(
            about_source(SQLite::Exception("database disk image is malformed", SQLITE_CORRUPT)));
}

// The names of the backups in a folder, oldest first.
std::vector<std::string> backup_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        std::error_code ec;
        if (is_backup_name(name) && entry.symlink_status(ec).type() == fs::file_type::regular)
            names.push_back(std::move(name));
    }
    // std::string compares as unsigned bytes: the order of character codes, that of the times.
    std::sort(names.begin(), names.end());
    return names;
}

// Renames unless the target exists; false when it does.
bool rename_if_free(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS)
        throw fs::filesystem_error("No se pudo renombrar la copia de seguridad", from, to,
                                   std::error_code(errno, std::generic_category()));
#endif
    // A file system without the no-replace rename: a hard link fails as well when the name exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        fs::remove(from);
        return true;
    }
    if (errno == EEXIST) return false;
    // Nor hard links (FAT): check, then rename.
    if (fs::exists(to)) return false;
    fs::rename(from, to);
    return true;
}

// Gives the checked copy its backup name: the stamp alone or, when backups of the same second
// exist, the next suffix after theirs ("_01" to "_99"), so that names keep the order in which the
// copies were made even after the rotation deleted the oldest of them.
fs::path place_backup(const fs::path& temp, const fs::path& folder, const std::string& stamp) {
    const std::string same_second = BACKUP_PREFIX + stamp;
    int next = 0;
    for (const std::string& name : backup_names(folder)) {
        if (name.compare(0, same_second.size(), same_second) != 0) continue;
        const int n =
            name[same_second.size()] == '_' ? std::stoi(name.substr(same_second.size() + 1, 2)) : 0;
        next = std::max(next, n + 1);
    }
    for (int n = next; n < 100; ++n) {
        char suffix[8] = "";
        if (n > 0) std::snprintf(suffix, sizeof suffix, "_%02d", n);
        const fs::path target = folder / (same_second + suffix + ".db");
        if (rename_if_free(temp, target)) return target;
    }
    throw std::runtime_error("Ya hay cien copias de seguridad de este mismo segundo.");
}

// Makes the new name durable: the folder's entry, not only the file's contents, reaches the disk.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Deletes the oldest backups until BACKUPS_KEPT remain, the one just made always among them.
void rotate(const fs::path& folder, const std::string& made) {
    std::vector<std::string> others = backup_names(folder);
    std::erase(others, made);
    const std::size_t keep = BACKUPS_KEPT - 1;
    for (std::size_t i = 0; i + keep < others.size(); ++i) {
        fs::remove(folder / others[i]);
        remove_side_files(folder / others[i]);
    }
}

std::string folder_of_db() { return fs::path(get_db_path()).parent_path().string(); }

}  // namespace

namespace backup_steps {

CheckedCopy copy_for_backup(SQLite::Database& src,
                            const std::function<void(SQLite::Database&)>& on_snapshot) {
    const fs::path db_path = get_db_path();
    const fs::path folder = db_path.parent_path();
    remove_backup_leftovers();
    // The database's times before the copy reads it: reading may move its access time.
    CheckedCopy out;
    if (::stat(db_path.c_str(), &out.database) != 0)
        throw fs::filesystem_error("No se pudo leer el archivo de la base de datos", db_path,
                                   std::error_code(errno, std::generic_category()));
    // The copy is made and checked under a temporary name and renamed only then: a copy cut short
    // (a full disk, the program killed) never stands under a backup's name nor pushes a good one
    // out of the rotation.
    out.temp = temp_path(folder);
    try {
        copy_database(src, out.temp, "PRAGMA quick_check", about_database, on_snapshot);
    } catch (const std::exception& e) {
        discard(out.temp);
        throw std::runtime_error("No se pudo hacer la copia de seguridad de la base de datos. " +
                                 texto_error(e));
    }
    return out;
}

fs::path name_backup(const CheckedCopy& copy) {
    const fs::path& temp = copy.temp;
    const fs::path folder = fs::path(get_db_path()).parent_path();
    fs::path made;
    try {
        const std::string stamp = format_tm(local_now(), "%04d%02d%02d_%02d%02d%02d");
        explained(about_folder(folder), [&] {
            copy_times_and_permissions(copy.database, temp);
            made = place_backup(temp, folder, stamp);
        });
    } catch (const std::exception& e) {
        discard(temp);
        throw std::runtime_error("No se pudo hacer la copia de seguridad de la base de datos. " +
                                 texto_error(e));
    }
    sync_folder(folder);
    rotate(folder, made.filename().string());
    return made;
}

void discard_copy(const fs::path& temp) { discard(temp); }

}  // namespace backup_steps

namespace {

// Copies, checks, names and rotates a backup of the database in use, read through `src`. Gives
// the backup made.
fs::path back_up(SQLite::Database& src) {
    return backup_steps::name_backup(backup_steps::copy_for_backup(src));
}

// Takes the write lock of the database `backup` writes into, with its first step copying no page;
// the lock is then held until the last step. Another copy of the program holding it is waited for,
// as long as the busy timeout.
void lock_destination(SQLite::Backup& backup) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    for (;;) {
        const int rc = backup.executeStep(0);
        if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
        if (Clock::now() >= until) throw SQLite::Exception(sqlite3_errstr(rc), rc);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Puts the contents of `backup` (checked with `check_sql`) into the database in use through the
// engine's online backup, in one write transaction of the open database: other copies of the
// program keep their connections, and no side file is touched. With `keep_current`, the database
// is backed up first while that transaction holds the write lock, so that the backup holds
// exactly the state the restore replaces. On failure the database is as it was and the temporary
// copy is removed.
void restore(const fs::path& backup, bool keep_current, const char* check_sql) {
    const fs::path db_path = get_db_path();
    const fs::path folder = db_path.parent_path();
    remove_backup_leftovers();
    const fs::path temp = temp_path(folder);
    const Explain about_backup = [&backup](const std::exception& e) {
        return texto_error_copia(e, backup);
    };
    try {
        // The chosen backup is copied and checked before anything changes: the rotation of the
        // backup of the current state may then delete it without harm.
        {
            std::unique_ptr<SQLite::Database> src;
            explained(about_backup, [&] {
                src = std::make_unique<SQLite::Database>(backup.string(), SQLite::OPEN_READONLY);
            });
            copy_database(*src, temp, check_sql, about_backup);
        }
        const auto live = get_connection();
        const auto page_size = live->execAndGet("PRAGMA page_size").getInt64();
        std::unique_ptr<SQLite::Database> copy;
        // Pages go over one for one, and the page size of a database in WAL mode cannot change.
        explained(about_folder(folder), [&] {
            copy = std::make_unique<SQLite::Database>(temp.string(), SQLite::OPEN_READWRITE);
            if (copy->execAndGet("PRAGMA page_size").getInt64() != page_size) {
                copy->exec("PRAGMA page_size=" + std::to_string(page_size));
                copy->exec("VACUUM");
            }
        });
        SQLite::Backup into_live(*live, *copy);
        lock_destination(into_live);
        if (keep_current) back_up(*get_connection());
        const int rc = into_live.executeStep(-1);
        if (rc != SQLITE_DONE) throw SQLite::Exception(sqlite3_errstr(rc), rc);
    } catch (const std::exception& e) {
        discard(temp);
        throw std::runtime_error("No se pudo restaurar la copia de seguridad " +
                                 backup.filename().string() + ". " + texto_error(e));
    }
    discard(temp);
}

}  // namespace

bool is_backup_name(const std::string& name) {
    const std::string_view prefix = BACKUP_PREFIX;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    // YYYYMMDD_HHMMSS, then an optional _NN, then .db
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    auto digits = [&](std::size_t from, std::size_t count) {
        return std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(from),
                           rest.begin() + static_cast<std::ptrdiff_t>(from + count),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (rest.size() == 18)
        return digits(0, 8) && rest[8] == '_' && digits(9, 6) && rest.substr(15) == ".db";
    if (rest.size() == 21)
        return digits(0, 8) && rest[8] == '_' && digits(9, 6) && rest[15] == '_' && digits(16, 2) &&
               rest.substr(18) == ".db";
    return false;
}

std::optional<fs::path> newest_backup() {
    const fs::path folder = folder_of_db();
    try {
        const auto names = backup_names(folder);
        if (!names.empty()) return folder / names.back();
    } catch (const fs::filesystem_error&) {
        // No folder, or one that cannot be listed: no backup to offer.
    }
    return std::nullopt;
}

void remove_backup_leftovers() {
    std::error_code ec;
    for (fs::directory_iterator it(folder_of_db(), ec), end; !ec && it != end; it.increment(ec))
        if (is_leftover(it->path())) fs::remove(it->path(), ec);
}

std::optional<fs::path> newest_good_backup() {
    const fs::path folder = folder_of_db();
    std::vector<std::string> names;
    try {
        names = backup_names(folder);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        try {
            SQLite::Database db((folder / *it).string(), SQLite::OPEN_READONLY);
            if (passes(db, "PRAGMA quick_check")) return folder / *it;
        } catch (const std::exception&) {
            // A backup that cannot be opened is not good.
        }
    }
    return std::nullopt;
}

void backup_db() {
    // A server agent's restore points are the server's own backups (respaldar_servidor); its
    // import is one transaction, so a failed one leaves nothing either.
    if (!archivo_en_uso()) return;
    if (!fs::exists(get_db_path())) return;
    if (backup_steps::use_copy_ahead()) return;
    std::unique_ptr<SQLite::Database> db;
    explained(
        [](const std::exception& e) {
            return "No se pudo hacer la copia de seguridad de la base de datos. " + texto_error(e);
        },
        [&] { db = get_connection(); });
    back_up(*db);
}

std::optional<RestoreOffer> restore_offer() {
    RestoreOffer offer;
    try {
        offer.problem = inspect_db_file().kind;
    } catch (const std::exception&) {
        return std::nullopt;  // init_db reports what is wrong with the file
    }
    if (offer.problem != DbFile::Missing && offer.problem != DbFile::Empty &&
        offer.problem != DbFile::WithoutLines)
        return std::nullopt;
    if (!newest_backup()) return std::nullopt;
    offer.backup = newest_good_backup();
    return offer;
}

void restore_offered(const RestoreOffer& offer) {
    const DbFileState now = inspect_db_file();
    if (now.kind == DbFile::Foreign) throw std::runtime_error(texto_archivo_ajeno(now.tablas));
    if (now.kind == DbFile::Usable)
        throw std::runtime_error("La base de datos " + get_db_path() +
                                 " tiene datos: no se reemplaza por una copia de seguridad.");
    if (!offer.backup)
        throw std::runtime_error("No hay copias de seguridad en buen estado en la carpeta " +
                                 folder_of_db() + ".");
    restore(*offer.backup, now.kind == DbFile::WithoutLines, "PRAGMA quick_check");
}

std::vector<BackupInfo> listar_backups() {
    const fs::path folder = folder_of_db();
    std::vector<std::string> names;
    try {
        names = backup_names(folder);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    std::vector<BackupInfo> out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        BackupInfo b;
        b.path = folder / *it;
        // quorvi_retenciones_bk_YYYYMMDD_HHMMSS[_NN].db
        const std::string t = it->substr(std::string_view(BACKUP_PREFIX).size(), 15);
        b.fecha = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " +
                  t.substr(9, 2) + ":" + t.substr(11, 2) + ":" + t.substr(13, 2);
        std::error_code ec;
        b.bytes = fs::file_size(b.path, ec);
        if (ec) b.bytes = 0;
        try {
            SQLite::Database db(b.path.string(), SQLite::OPEN_READONLY);
            b.lineas = db.execAndGet("SELECT COUNT(*) FROM retenciones").getInt64();
        } catch (const std::exception&) {
            // A copy that cannot be read lists without a count; restoring it is refused.
        }
        out.push_back(std::move(b));
    }
    return out;
}

void restaurar_backup(const fs::path& backup) {
    const fs::path db_path = get_db_path();
    const fs::path folder = db_path.parent_path();
    std::error_code ec;
    if (!is_backup_name(backup.filename().string()) ||
        !fs::equivalent(backup.parent_path(), folder, ec) || !fs::is_regular_file(backup, ec))
        throw std::runtime_error(backup.string() + " no es una copia de seguridad de la carpeta " +
                                 folder.string() + ".");
    restore(backup, true, "PRAGMA integrity_check");
}

}  // namespace quorvi
