#pragma once
// What to tell the user when the database cannot be opened, initialised, used or copied because of
// a file: the database in use, a backup copy read for a restore, or a new copy being written. Each
// text names the file it is about, and only a failure of the database in use gets the advice to
// move that file away.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvi {

// A Spanish sentence that names the database file, says what is wrong with it and what to do, for
// a file that is not a database, a damaged one, a read-only file or folder, a file that cannot be
// opened, a full disk, and a file of another version of the program (a column missing). The
// advice for a file that is not a database or is damaged says what the next start will do, and
// names the newest backup that passes its check when there is one. Empty for any other failure.
std::optional<std::string> texto_error_apertura(const std::exception& e);

// The refusal of a database file of another program (it holds the tables `tablas` and none of
// ours), naming the file and, as above, what the next start will do.
std::string texto_archivo_ajeno(const std::vector<std::string>& tablas);

// A failure while reading the backup `copia` (for a restore), in words about that copy: it is not
// a database, it is damaged, it cannot be opened. Other failures keep their own text.
std::string texto_error_copia(const std::exception& e, const std::filesystem::path& copia);

// A failure while writing a new copy of the database into `carpeta` (a backup in the making, or
// the copy a restore checks): a full disk or a folder that cannot be written, named as such.
// Other failures keep their own text.
std::string texto_error_copia_nueva(const std::exception& e, const std::filesystem::path& carpeta);

}  // namespace quorvi
