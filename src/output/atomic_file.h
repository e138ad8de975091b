#pragma once
// Writing a file so that a failure never leaves a partial one: the content goes to a new
// temporary file in the target's folder, which is renamed over the target once complete.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorvi {

// `fill` writes the whole file at the temporary path it is given (an empty file already created
// there) and throws on failure. On any failure the temporary file is removed, an earlier file of
// the target's name stays as it was, and a std::runtime_error says in Spanish what went wrong:
// "No se pudo escribir el archivo <ruta>: permiso denegado".
void escribir_atomico(const std::filesystem::path& destino,
                      const std::function<void(const std::string& tmp)>& fill);
// The same for bytes already in memory.
void escribir_atomico(const std::filesystem::path& destino, std::string_view bytes);

// Spanish reason for an errno value ("permiso denegado", "no queda espacio en el disco").
std::string texto_errno(int err);

}  // namespace quorvi
