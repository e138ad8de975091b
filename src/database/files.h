#pragma once
// File-system pieces the layers share: Spanish reasons for system errors, and the temporary files
// the program writes beside a target before renaming them over it. A temporary file's name says
// which host and process made it, so that a later run can tell the leftovers of a copy of the
// program that was killed (or of a machine that stopped) from files another copy is still writing.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvi {

// Spanish reason for an errno value ("permiso denegado", "no queda espacio en el disco"); "error
// del sistema N" for a value without its own text.
std::string texto_errno(int err);

// "<host>_<process id>_<16 hex digits>": the part of a temporary file's name that tells who made
// it; the digits keep apart two files of one process.
std::string temp_tag();
// Whether a temporary file whose name carries `tag` (as temp_tag makes it; anything after it is
// ignored) is a leftover: nobody has touched it for an hour, or its maker ran on this host and no
// longer runs. A tag that does not read as one is a leftover only by its age.
bool is_stale_temp(const std::filesystem::path& path, std::string_view tag);

// The temporary file through which `destino` is written: "." + its name + ".tmp_" + temp_tag(), in
// the same folder.
std::filesystem::path temporal_de(const std::filesystem::path& destino);
// Removes, in `carpeta`, the temporary files that a write through temporal_de cut short left
// behind (is_stale_temp); files of a write still under way in another copy of the program stay.
// Best effort and quiet: a folder that cannot be listed or a file that cannot be removed is left.
void limpiar_temporales(const std::filesystem::path& carpeta);

// Makes a rename or creation inside the folder durable (fsync of the folder); an errno value or 0.
int sincronizar_carpeta(const std::filesystem::path& carpeta);

}  // namespace quorvi
