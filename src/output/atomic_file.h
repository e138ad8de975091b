#pragma once
// Writing a file so that a failure never leaves a partial one and a crash never an empty one: the
// content goes to a new temporary file in the target's folder (named by temporal_de), which is
// synced to the disk, renamed over the target once complete, and the folder synced after it.
// Every write first removes the temporary files that earlier writes cut short left in the folder.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "database/files.h"

namespace quorvi {

// `fill` writes the whole file at the temporary path it is given (an empty file already created
// there) and throws on failure. On any failure the temporary file is removed, an earlier file of
// the target's name stays as it was, and a std::runtime_error says in Spanish what went wrong:
// "No se pudo escribir el archivo <ruta>: permiso denegado".
void escribir_atomico(const std::filesystem::path& destino,
                      const std::function<void(const std::string& tmp)>& fill);
// The same for bytes already in memory.
void escribir_atomico(const std::filesystem::path& destino, std::string_view bytes);

// Many files of one folder written as one piece of work (a voucher per beneficiary): each goes to
// its temporary file as soon as it is ready, from any thread; publicar() then syncs them all with
// one flush of the file system, renames each over its target and syncs the folder once, so that a
// thousand small files do not each wait for the disk.
class LoteAtomico {
public:
    explicit LoteAtomico(std::filesystem::path carpeta);
    // Removes the temporary files not published.
    ~LoteAtomico();
    LoteAtomico(const LoteAtomico&) = delete;
    LoteAtomico& operator=(const LoteAtomico&) = delete;

    // Writes the temporary file of `nombre`; throws as escribir_atomico does, leaving nothing.
    void escribir(const std::string& nombre, std::string_view bytes);
    // Puts every file written in place, in the order written; gives their number. On a failure the
    // files renamed before it stay, the other temporary files are removed, and it throws.
    std::size_t publicar();

private:
    struct Pendiente {
        std::string tmp;
        std::filesystem::path destino;
    };
    std::filesystem::path carpeta_;
    std::mutex m_;
    std::vector<Pendiente> pendientes_;  // guarded by m_
};

}  // namespace quorvi
