#pragma once
// Where the database file lives and the connections to it. Every operation opens its own
// connection, binds every value, commits once when it wrote and closes the connection before it
// returns; errors of the engine reach the caller as exceptions.

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace SQLite {
class Database;
}

namespace quorvi {

inline constexpr const char* DB_NAME = "quorvi_retenciones.db";
// How long a connection waits for another process's lock before it reports the file as busy.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// The folder of the data in use: the folder set with set_base_dir (an agent's folder, a test's),
// otherwise the default folder decided once for the run (decide_data_dir).
std::filesystem::path _base_dir();
// Points the base directory elsewhere; an empty path goes back to the default folder.
void set_base_dir(const std::filesystem::path& dir);

// The folder of the running executable.
std::filesystem::path exe_dir();
// The default folder of the data: `beside` (the executable's folder, portable use) when this
// process may write there and it is not one of the system's program folders (/usr, /bin, /sbin:
// an installed package, even when root runs it); otherwise `user_dir`, created when missing. An
// empty `user_dir` keeps `beside`.
std::filesystem::path choose_data_dir(const std::filesystem::path& beside,
                                      const std::filesystem::path& user_dir);
// Decides the default folder of the data for the rest of the run: choose_data_dir of `beside` and
// `user_dir`. The folder is kept even when it can no longer be written later on: the failure is
// reported there, never answered with a new empty database elsewhere. Without a call the default
// folder is decided at its first use, from the executable's folder alone.
void decide_data_dir(const std::filesystem::path& beside, const std::filesystem::path& user_dir);
// decide_data_dir of the executable's folder and the per-user data folder (the platform's
// application data folder, given by the window layer at start).
void set_user_data_dir(const std::filesystem::path& dir);

std::string get_db_path();
// An open connection with journal mode WAL and foreign keys on. A database file that exists but
// may not be written is refused (SQLite::Exception, SQLITE_READONLY) before the engine opens it,
// and side files (-wal, -shm) left read-only by an earlier read-only open get the file's
// permission back. Only while the file is the storage in use (archivo_en_uso): otherwise throws
// std::runtime_error, the file untouched.
std::unique_ptr<SQLite::Database> get_connection();
// A connection to the database file as it is, to look at it before the program uses it: nothing
// is created, its journal mode is left as it is and foreign keys stay off. A file that may not be
// written is refused as get_connection refuses it, and so is the file while another back end is in
// use. None when there is no file.
std::unique_ptr<SQLite::Database> connect_existing();

// The text to show the user for a failure. A database that another program keeps busy or locked
// past the busy timeout, and the failures of the file itself that texto_error_apertura knows, get
// a Spanish explanation instead of the engine's English text; every other failure keeps its own
// text.
std::string texto_error(const std::exception& e);

}  // namespace quorvi
