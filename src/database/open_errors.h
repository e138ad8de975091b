#pragma once
// What to tell the user when the database cannot be opened, initialised or used because of the file
// itself.

#include <exception>
#include <optional>
#include <string>

namespace quorvi {

// A Spanish sentence that names the database file, says what is wrong with it and what to do, for
// a file that is not a database, a damaged one (naming the newest backup when there is one), a
// read-only file or folder, a file that cannot be opened, a full disk, and a file of another
// version of the program (a column missing). Empty for any other failure.
std::optional<std::string> texto_error_apertura(const std::exception& e);

}  // namespace quorvi
