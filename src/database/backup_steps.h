#pragma once
// The two steps of a backup, for the copy taken ahead of an import (backup_ahead.cpp): the checked
// copy under a temporary name, then its backup name and the rotation.

#include <SQLiteCpp/Database.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace quorvi::backup_steps {

// A checked copy under its temporary name, and the database file's times and permissions from
// before the copy read it, which the backup carries.
struct CheckedCopy {
    std::filesystem::path temp;
    struct ::stat database {};
};

// Copies the database read through `src` to a temporary file beside it and checks the copy with
// PRAGMA quick_check; `on_snapshot` runs inside the read transaction the copy is taken in. Throws
// std::runtime_error with a Spanish message, nothing left behind.
CheckedCopy copy_for_backup(SQLite::Database& src,
                            const std::function<void(SQLite::Database&)>& on_snapshot = {});
// Gives a checked copy its backup name (the time now) and the database's times and permissions,
// and rotates the backups. Gives the backup. Throws std::runtime_error with a Spanish message,
// the temporary copy removed.
std::filesystem::path name_backup(const CheckedCopy& copy);
// Removes a temporary copy with its side files; never throws.
void discard_copy(const std::filesystem::path& temp);

// Names the copy taken ahead as the backup when the database is the one it was taken of and
// nothing was committed to it since; waits for a copy still being taken. False when there is no
// such copy (it is then dropped) and a backup has to be copied as usual.
bool use_copy_ahead();
// Waits until a copy being taken ahead is done (for tests).
void wait_for_copy_ahead();

}  // namespace quorvi::backup_steps
