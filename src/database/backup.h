#pragma once
// Copies of the database taken before every import, the newest five kept, the way back to one of
// them, and the offer of the newest good one when the start finds no usable database.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/schema.h"

namespace quorvi {

inline constexpr const char* BACKUP_PREFIX = "quorvi_retenciones_bk_";
inline constexpr int BACKUPS_KEPT = 5;

// Takes a consistent copy of the database with the engine's online backup (another copy of the
// program may be writing meanwhile), checks it with PRAGMA quick_check and only then gives it its
// name beside the database: BACKUP_PREFIX + "YYYYMMDD_HHMMSS.db" from the local clock. When
// backups of that second exist already, the copy takes the next suffix after theirs, "_01" to
// "_99", before ".db": such names sort after the plain one and before the next second's, so the
// order of the names stays the order of the copies. Then the oldest backups beyond BACKUPS_KEPT
// are deleted, with their side files, but never the copy just made, even when a clock set back
// gave it the oldest name. Only regular files named exactly so count as backups. Does nothing
// when there is no database file. A copy that cannot be made or fails the check is removed and
// the function throws std::runtime_error with a Spanish message about the file at fault: the
// database in use, or the folder the copy could not be written to. A copy taken ahead
// (anticipar_backup) of the database as it still is is named instead of a new one.
void backup_db();

// Starts taking, on a thread of its own, a checked copy of the database for the next backup_db:
// while nothing is committed to the database in between (a connection kept open watches its data
// version), backup_db names that copy instead of copying the database again, so that an import
// waits for no copy as large as the database. Called while an import's preview is on screen. A
// copy taken before is dropped; a copy that cannot be taken (or a thread that cannot start) leaves
// none, and backup_db copies as usual.
void anticipar_backup();
// Drops the copy taken ahead, waiting for one being taken. The program's end drops it as well.
void descartar_backup_anticipado();

// Whether a file name is one backup_db gives (its -wal, -shm or anything else beside it is not).
bool is_backup_name(const std::string& name);
// The newest backup in the database's folder, by name; none when the folder cannot be listed.
std::optional<std::filesystem::path> newest_backup();
// The newest backup that passes PRAGMA quick_check (its single answer is "ok"); none when no
// backup does.
std::optional<std::filesystem::path> newest_good_backup();
// Removes the temporary files that a backup cut short (the program killed or the machine stopped)
// left in the database's folder; files of a backup still running in another copy of the program
// are left alone. Best effort: a file that cannot be removed stays.
void remove_backup_leftovers();

// The start found backups but no usable database: the file is missing, empty, or lacks the table
// of the withholding lines.
struct RestoreOffer {
    DbFile problem = DbFile::Missing;
    std::optional<std::filesystem::path> backup;  // the newest good backup; none when none passes
};
// The offer when the database's folder holds backups and its database file is missing, empty or
// without the withholding lines' table; none otherwise (a usable file, another program's, one that
// cannot be read: init_db reports those).
std::optional<RestoreOffer> restore_offer();
// Restores the offer's backup as restaurar_backup does, after checking it with PRAGMA quick_check;
// the file in place is backed up first unless it is missing or empty. Throws std::runtime_error
// with a Spanish message, the database unchanged, when the file has become usable meanwhile, the
// offer has no backup, or the restore fails.
void restore_offered(const RestoreOffer& offer);

// A backup as the restore list shows it.
struct BackupInfo {
    std::filesystem::path path;
    std::string fecha;                   // "YYYY-MM-DD HH:MM:SS" from the name's time stamp
    std::uintmax_t bytes = 0;            // size of the file
    std::optional<std::int64_t> lineas;  // its withholding lines; none when it cannot be read
};
// The backups in the database's folder, newest first; empty when the folder cannot be listed.
std::vector<BackupInfo> listar_backups();
// Puts a backup of the database's folder in place of the database's contents. The backup is first
// copied and checked with PRAGMA integrity_check; only a copy that passes goes on. Its pages then
// go into the open database through the engine's online backup, in one write transaction: other
// copies of the program keep their connections and see the restored data after it, and the
// database's -wal and -shm files stay. While that transaction holds the write lock, the current
// database is backed up (backup_db's copy, named and rotated alike), so that every change made
// before the restore is in that backup and every change after it is kept. A database kept busy by
// another copy is waited for, as long as the busy timeout. Throws std::runtime_error with a
// Spanish message about the file at fault, the database unchanged, when the file is not one of the
// folder's backups, fails its check or the restore fails.
void restaurar_backup(const std::filesystem::path& backup);

}  // namespace quorvi
