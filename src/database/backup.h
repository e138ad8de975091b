#pragma once
// Copies of the database file taken before every import, the newest five kept.

namespace quorvi {

inline constexpr const char* BACKUP_PREFIX = "quorvi_retenciones_bk_";
inline constexpr int BACKUPS_KEPT = 5;

// Copies the database file beside itself under BACKUP_PREFIX + "YYYYMMDD_HHMMSS.db" and deletes
// the oldest copies beyond BACKUPS_KEPT. Does nothing when there is no database file.
void backup_db();

}  // namespace quorvi
