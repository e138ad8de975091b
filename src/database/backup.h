#pragma once
// Copies of the database taken before every import, the newest five kept, and the way back to the
// newest one when the database file is found empty.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
// the function throws std::runtime_error with a Spanish message.
void backup_db();

// Whether a file name is one backup_db gives (its -wal, -shm or anything else beside it is not).
bool is_backup_name(const std::string& name);
// The newest backup in the database's folder, by name; none when the folder cannot be listed.
std::optional<std::filesystem::path> newest_backup();
// Removes the temporary files that a backup cut short (the program killed or the machine stopped)
// left in the database's folder; files of a backup still running in another copy of the program
// are left alone. Best effort: a file that cannot be removed stays.
void remove_backup_leftovers();

// True when the database file exists with zero bytes and at least one backup exists: the program
// may offer to start from the newest backup instead of an empty database.
bool db_file_is_empty_with_backups();
// Puts a checked copy of the newest backup in place of the database file, which must be missing
// or empty (it throws and changes nothing otherwise). Call before any connection is open. Gives
// the backup restored; throws std::runtime_error with a Spanish message when there is none or it
// fails its check.
std::filesystem::path restore_newest_backup();

// A backup as the restore list shows it.
struct BackupInfo {
    std::filesystem::path path;
    std::string fecha;                   // "YYYY-MM-DD HH:MM:SS" from the name's time stamp
    std::uintmax_t bytes = 0;            // size of the file
    std::optional<std::int64_t> lineas;  // its withholding lines; none when it cannot be read
};
// The backups in the database's folder, newest first; empty when the folder cannot be listed.
std::vector<BackupInfo> listar_backups();
// Puts a backup of the database's folder in place of the database file. The backup is first
// copied and checked with PRAGMA integrity_check; only a copy that passes goes on: the current
// database is then backed up (backup_db) and replaced by the copy. Call with no connection open.
// Throws std::runtime_error with a Spanish message, the database unchanged, when the file is not
// one of the folder's backups or fails its check.
void restaurar_backup(const std::filesystem::path& backup);

}  // namespace quorvi
