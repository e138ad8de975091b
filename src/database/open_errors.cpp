#include "database/open_errors.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "database/backup.h"
#include "database/connection.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

bool writable(const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; }
bool present(const fs::path& p) { return ::access(p.c_str(), F_OK) == 0; }
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// What the next start does once the file in the way is moved: it offers the newest backup that
// passes its check, or asks before it starts with an empty database.
std::string next_start(const fs::path& folder) {
    if (const auto good = newest_good_backup())
        return "Al abrir de nuevo el programa le ofrecera restaurar la copia de seguridad mas "
               "reciente en buen estado de la carpeta " +
               folder.string() + ": " + good->filename().string() + ".";
    if (newest_backup())
        return "Ninguna de las copias de seguridad de la carpeta " + folder.string() +
               " esta en buen estado; al abrir de nuevo el programa podra empezar con una base de "
               "datos vacia.";
    return "Al abrir de nuevo el programa empezara con una base de datos vacia.";
}

std::string not_a_database(const std::string& db, const fs::path& folder) {
    return "El archivo " + db +
           " no es una base de datos de este programa. Cierre el programa y mueva ese archivo a "
           "otra carpeta (o cambiele el nombre). " +
           next_start(folder);
}

std::string damaged(const std::string& db, const fs::path& folder) {
    return "La base de datos " + db +
           " esta dañada. Cierre el programa y mueva el archivo dañado a otra carpeta. " +
           next_start(folder);
}

std::string read_only(const std::string& db, const fs::path& folder) {
    if (present(db) && !writable(db))
        return "No se puede escribir en la base de datos " + db +
               ": el archivo es de solo lectura. Dele permiso de escritura y abra el programa de "
               "nuevo.";
    if (!writable(folder))
        return "No se puede escribir en la carpeta " + folder.string() +
               ", donde esta la base de datos " + db +
               ": la carpeta es de solo lectura. Dele permiso de escritura, o "
               "mueva el programa a una carpeta donde pueda escribir, y abralo de nuevo.";
    return "No se puede escribir en la base de datos " + db +
           ": el archivo, sus archivos -wal y -shm o su carpeta son de solo lectura. Deles permiso "
           "de escritura y abra el programa de nuevo.";
}

std::string cannot_open(const std::string& db, const fs::path& folder) {
    if (!is_folder(folder))
        return "No se puede abrir la base de datos " + db + ": la carpeta " + folder.string() +
               " no existe. Compruebe que el disco esta conectado y abra el programa de nuevo.";
    if (is_folder(db))
        return "No se puede abrir la base de datos " + db +
               ": en su lugar hay una carpeta con ese nombre. Mueva esa carpeta o cambiele el "
               "nombre y abra el programa de nuevo.";
    if (!writable(folder)) return read_only(db, folder);
    return "No se puede abrir la base de datos " + db +
           ". Compruebe que el archivo existe, que el disco esta conectado y que tiene permiso "
           "para leerlo y escribir en su carpeta, y abra el programa de nuevo.";
}

std::string disk_full(const std::string& db) {
    return "No queda espacio en el disco de la base de datos " + db +
           ". Libere espacio en ese disco y vuelva a intentarlo.";
}

// The column named by the engine's "no such column: X" or "table T has no column named X".
std::optional<std::string> missing_column(std::string_view message) {
    for (std::string_view marker : {"no such column: ", "has no column named "}) {
        const auto at = message.find(marker);
        if (at != std::string_view::npos) return std::string(message.substr(at + marker.size()));
    }
    return std::nullopt;
}

std::string other_version(const std::string& db, const std::string& column) {
    return "La base de datos " + db + " es de otra version del programa: le falta la columna " +
           column +
           ". Abrala con la version del programa que la creo, o mueva el archivo a otra carpeta "
           "para empezar con una base de datos vacia.";
}

}  // namespace

std::optional<std::string> texto_error_apertura(const std::exception& e) {
    const std::string db = get_db_path();
    const fs::path folder = fs::path(db).parent_path();
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        switch (s->getErrorCode() & 0xff) {  // primary code of an extended one
            case SQLITE_NOTADB:
                return not_a_database(db, folder);
            case SQLITE_CORRUPT:
                return damaged(db, folder);
            case SQLITE_READONLY:
            case SQLITE_PERM:
                return read_only(db, folder);
            case SQLITE_CANTOPEN:
                return cannot_open(db, folder);
            case SQLITE_FULL:
                return disk_full(db);
            case SQLITE_ERROR:
                if (auto column = missing_column(s->what())) return other_version(db, *column);
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }
    if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
        if (s->code() == std::errc::no_space_on_device) return disk_full(db);
        if (s->code() == std::errc::read_only_file_system) return read_only(db, folder);
    }
    return std::nullopt;
}

std::string texto_archivo_ajeno(const std::vector<std::string>& tablas) {
    const std::string db = get_db_path();
    constexpr std::size_t kShown = 5;
    std::string names;
    for (std::size_t i = 0; i < tablas.size() && i < kShown; ++i)
        names += (i > 0 ? ", " : "") + tablas[i];
    if (tablas.size() > kShown) names += ", ...";
    return "El archivo " + db + " es una base de datos de otro programa (tablas: " + names +
           ") y no tiene ninguna tabla de este programa; no se ha modificado. Cierre el programa y "
           "mueva ese archivo a otra carpeta (o cambiele el nombre). " +
           next_start(fs::path(db).parent_path());
}

std::string texto_error_copia(const std::exception& e, const fs::path& copia) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        switch (s->getErrorCode() & 0xff) {
            case SQLITE_NOTADB:
                return "El archivo " + copia.string() +
                       " no es una base de datos; elija otra copia.";
            case SQLITE_CORRUPT:
                return "La copia de seguridad " + copia.string() +
                       " esta dañada; elija otra copia.";
            case SQLITE_CANTOPEN:
                return "No se puede abrir la copia de seguridad " + copia.string() + ".";
            default:
                break;
        }
    }
    return e.what();
}

std::string texto_error_copia_nueva(const std::exception& e, const fs::path& carpeta) {
    bool full = false, not_writable = false;
    if (const auto* engine = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = engine->getErrorCode() & 0xff;
        full = code == SQLITE_FULL;
        not_writable = code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN;
    } else if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        full = system->code() == std::errc::no_space_on_device;
        not_writable = system->code() == std::errc::read_only_file_system ||
                       system->code() == std::errc::permission_denied ||
                       system->code() == std::errc::operation_not_permitted;
    }
    if (full)
        return "No queda espacio en el disco de la carpeta " + carpeta.string() +
               " para la copia de la base de datos. Libere espacio en ese disco y vuelva a "
               "intentarlo.";
    if (not_writable)
        return "No se puede escribir la copia de la base de datos en la carpeta " +
               carpeta.string() + ". Dele permiso de escritura y vuelva a intentarlo.";
    return e.what();
}

}  // namespace quorvi
