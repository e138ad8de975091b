#include "database/backup.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "database/clock.h"
#include "database/connection.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// A copy in the making is named ".quorvi_retenciones_bk_tmp_" + host + "_" + process id + "_" +
// random digits + ".db": the leading dot keeps it out of the rotation, the random digits apart
// from any other copy, and the host and process tell whether the program making it still runs.
constexpr std::string_view kTempPrefix = ".quorvi_retenciones_bk_tmp_";
// A temporary file untouched for this long is a leftover whoever made it: a backup takes seconds.
constexpr std::time_t kStaleSeconds = 60 * 60;
// The files the engine keeps beside a database.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

std::string host_name() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "host";
    std::string host(buf);
    std::replace_if(
        host.begin(), host.end(), [](char c) { return c == '_' || c == '/'; }, '-');
    return host;
}

fs::path temp_path(const fs::path& folder) {
    std::random_device rd;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08x%08x", rd(), rd());
    return folder / (std::string(kTempPrefix) + host_name() + "_" + std::to_string(::getpid()) +
                     "_" + digits + ".db");
}

// Whether a file of the folder is what a backup cut short left: a temporary copy (or a side file
// of one) whose maker no longer runs on this machine, or that nobody has touched for an hour.
bool is_leftover(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.compare(0, kTempPrefix.size(), kTempPrefix) != 0) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (std::time(nullptr) - st.st_ctime > kStaleSeconds) return true;

    // host _ pid _ digits .db[-side]
    std::string rest = name.substr(kTempPrefix.size());
    rest = rest.substr(0, rest.find(".db"));
    const auto digits_at = rest.rfind('_');
    if (digits_at == std::string::npos || digits_at == 0) return false;
    const auto pid_at = rest.rfind('_', digits_at - 1);
    if (pid_at == std::string::npos) return false;
    if (rest.substr(0, pid_at) != host_name()) return false;
    long pid = 0;
    try {
        pid = std::stol(rest.substr(pid_at + 1, digits_at - pid_at - 1));
    } catch (const std::exception&) {
        return false;
    }
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the engine's files beside a database file, as far as it can; never throws.
void remove_side_files(const fs::path& path) {
    std::error_code ec;
    for (const char* side : kSideFiles) fs::remove(path.string() + side, ec);
}

// Carries the access and modification times (nanoseconds included) and permission bits of a file.
void copy_times_and_permissions(const struct stat& src, const fs::path& dst) {
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0)
        throw fs::filesystem_error("No se pudieron copiar las fechas del archivo", dst,
                                   std::error_code(errno, std::generic_category()));
    fs::permissions(dst, static_cast<fs::perms>(src.st_mode & 07777), fs::perm_options::replace);
}

// Copies the open database `src` into the new file `to` with the engine's online backup: every
// page in one step inside one read transaction of the source, so that the copy is one committed
// state even while another copy of the program writes. The copy is left as one self-contained
// file (rollback journal, not WAL) and must pass `check` (PRAGMA quick_check, or the slower and
// thorough integrity_check before a restore).
void copy_database(SQLite::Database& src, const fs::path& to,
                   const char* check_sql = "PRAGMA quick_check") {
    SQLite::Database dst(to.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    {
        SQLite::Transaction snapshot(src);
        src.execAndGet("SELECT COUNT(*) FROM sqlite_master");
        SQLite::Backup backup(dst, src);
        const int rc = backup.executeStep(-1);
        if (rc != SQLITE_DONE) throw SQLite::Exception(sqlite3_errstr(rc), rc);
    }
    dst.exec("PRAGMA journal_mode=DELETE");

    std::string first;
    int problems = 0;
    try {
        SQLite::Statement check(dst, check_sql);
        while (check.executeStep()) {
            std::string line = check.getColumn(0).getString();
            if (line == "ok" || line.rfind("*** in database", 0) == 0) continue;
            if (problems++ == 0) first = std::move(line);
        }
    } catch (const SQLite::Exception& e) {
        // The check itself may stop on a page it cannot read.
        if (problems++ == 0) first = e.what();
    }
    if (problems > 0)
        throw std::runtime_error(
            "La copia no supero la comprobacion de integridad (" + first +
            (problems > 1 ? " y " + std::to_string(problems - 1) + " problemas mas" : "") +
            "); la base de datos puede estar dañada.");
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

// Replaces the database file by a copy of `backup` that passed `check`; `before` runs between the
// check and the replacement. The journal beside the database file belongs to its data, not to the
// copy's, and goes. On failure the database file is as it was and the temporary copy is removed.
void put_in_place(const fs::path& backup, const std::string& shown_name, const char* check,
                  const std::function<void()>& before) {
    const fs::path db_path = get_db_path();
    remove_backup_leftovers();
    const fs::path temp = temp_path(db_path.parent_path());
    try {
        {
            SQLite::Database src(backup.string(), SQLite::OPEN_READONLY);
            copy_database(src, temp, check);
        }
        before();
        for (const char* side : {"-wal", "-shm"}) fs::remove(db_path.string() + side);
        fs::rename(temp, db_path);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        remove_side_files(temp);
        throw std::runtime_error("No se pudo restaurar la copia de seguridad " + shown_name + ". " +
                                 texto_error(e));
    }
    sync_folder(db_path.parent_path());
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

void backup_db() {
    const fs::path db_path = get_db_path();
    if (!fs::exists(db_path)) return;
    const fs::path folder = db_path.parent_path();
    remove_backup_leftovers();

    struct stat src {};
    if (::stat(db_path.c_str(), &src) != 0)
        throw fs::filesystem_error("No se pudo leer el archivo de la base de datos", db_path,
                                   std::error_code(errno, std::generic_category()));
    const std::string stamp = format_tm(local_now(), "%04d%02d%02d_%02d%02d%02d");
    // The copy is made and checked under a temporary name and renamed only then: a copy cut short
    // (a full disk, the program killed) never stands under a backup's name nor pushes a good one
    // out of the rotation.
    const fs::path temp = temp_path(folder);
    fs::path made;
    try {
        copy_database(*get_connection(), temp);
        copy_times_and_permissions(src, temp);
        made = place_backup(temp, folder, stamp);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        remove_side_files(temp);
        throw std::runtime_error("No se pudo hacer la copia de seguridad de la base de datos. " +
                                 texto_error(e));
    }
    sync_folder(folder);
    rotate(folder, made.filename().string());
}

bool db_file_is_empty_with_backups() {
    std::error_code ec;
    const fs::path db_path = get_db_path();
    if (!fs::is_regular_file(db_path, ec) || fs::file_size(db_path, ec) != 0 || ec) return false;
    return newest_backup().has_value();
}

fs::path restore_newest_backup() {
    const fs::path db_path = get_db_path();
    std::error_code ec;
    if (fs::exists(db_path, ec) && fs::file_size(db_path, ec) != 0)
        throw std::runtime_error("La base de datos " + db_path.string() +
                                 " no esta vacia: no se reemplaza por una copia de seguridad.");
    const auto newest = newest_backup();
    if (!newest)
        throw std::runtime_error("No hay copias de seguridad en la carpeta " +
                                 db_path.parent_path().string() + ".");
    put_in_place(*newest, newest->string(), "PRAGMA quick_check", [] {});
    return *newest;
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
    // The chosen copy is copied and checked before anything changes; the rotation of the backup
    // of the current file may then delete it without harm.
    put_in_place(backup, backup.filename().string(), "PRAGMA integrity_check", [] { backup_db(); });
}

}  // namespace quorvi
