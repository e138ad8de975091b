#include "database/backup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "database/clock.h"
#include "database/connection.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// Carries the access and modification times (nanoseconds included) and permission bits of a file.
void copy_times_and_permissions(const struct stat& src, const fs::path& dst) {
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0)
        throw fs::filesystem_error("No se pudieron copiar las fechas del archivo", dst,
                                   std::error_code(errno, std::generic_category()));
    fs::permissions(dst, static_cast<fs::perms>(src.st_mode & 07777), fs::perm_options::replace);
}

}  // namespace

void backup_db() {
    const fs::path db_path = get_db_path();
    if (!fs::exists(db_path)) return;

    // Another program may keep the file open in WAL mode; fold the log into the main file first so
    // that the copy holds every committed change.
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE, BUSY_TIMEOUT_MS);
        SQLite::Statement ck(db, "PRAGMA wal_checkpoint(FULL)");
        if (ck.executeStep()) {
            const bool busy = ck.getColumn(0).getInt64() != 0;
            const auto log = ck.getColumn(1).getInt64();
            const auto done = ck.getColumn(2).getInt64();
            if (busy || done < log)
                throw std::runtime_error(
                    "No se pudo hacer la copia de seguridad: la base de datos esta ocupada por "
                    "otro programa");
        }
    }

    struct stat src {};
    if (::stat(db_path.c_str(), &src) != 0)
        throw fs::filesystem_error("No se pudo leer el archivo de la base de datos", db_path,
                                   std::error_code(errno, std::generic_category()));
    const fs::path folder = db_path.parent_path();
    const std::string stamp = format_tm(local_now(), "%04d%02d%02d_%02d%02d%02d");
    const fs::path target = folder / (std::string(BACKUP_PREFIX) + stamp + ".db");
    // Copy under a name outside the rotation, then rename: a copy cut short (a full disk, the
    // program killed) never stands under a backup's name nor pushes a good backup out.
    const fs::path partial = folder / (".quorvi_backup_" + stamp + ".partial");
    try {
        fs::copy_file(db_path, partial, fs::copy_options::overwrite_existing);
        copy_times_and_permissions(src, partial);
        fs::rename(partial, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw;
    }

    std::vector<std::string> names;
    const std::string_view prefix = BACKUP_PREFIX;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(std::move(name));
    }
    // std::string compares as unsigned bytes: the order of character codes.
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + BACKUPS_KEPT < names.size(); ++i) fs::remove(folder / names[i]);
}

}  // namespace quorvi
