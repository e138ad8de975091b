#include "output/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

namespace quorvi {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& destino, int err) {
    throw std::runtime_error("No se pudo escribir el archivo " + destino.string() + ": " +
                             texto_errno(err));
}

struct Temporal {
    std::string path;
    int fd;
};

// Creates a new empty file beside the target, open for writing.
Temporal crear_temporal(const fs::path& destino) {
    // One generator per thread: files are written from several threads at once.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp%016llx", static_cast<unsigned long long>(rng()));
        std::string name = ".";
        name += destino.filename().string();
        name += suffix;
        std::string tmp = (destino.parent_path() / name).string();
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return {std::move(tmp), fd};
        if (errno != EEXIST || attempt >= 100) fail(destino, errno);
    }
}

// Renames the complete temporary file over the target, or removes it.
void publicar(const std::string& tmp, const fs::path& destino) {
    if (::rename(tmp.c_str(), destino.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(destino, err);
    }
}

}  // namespace

std::string texto_errno(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "permiso denegado";
        case ENOENT:
            return "la carpeta no existe";
        case ENOTDIR:
            return "la ruta no es una carpeta";
        case EISDIR:
            return "ya existe una carpeta con ese nombre";
        case ENOSPC:
            return "no queda espacio en el disco";
        case EDQUOT:
            return "se excedio la cuota de disco";
        case EROFS:
            return "el disco es de solo lectura";
        case ENAMETOOLONG:
            return "el nombre del archivo es demasiado largo";
        case EIO:
            return "error de lectura o escritura en el disco";
        default:
            return "error del sistema " + std::to_string(err);
    }
}

void escribir_atomico(const fs::path& destino,
                      const std::function<void(const std::string& tmp)>& fill) {
    const Temporal t = crear_temporal(destino);
    ::close(t.fd);
    try {
        fill(t.path);
    } catch (...) {
        ::unlink(t.path.c_str());
        throw;
    }
    publicar(t.path, destino);
}

// The bytes go through the descriptor that created the file: opening it again with O_TRUNC would
// make ext4 flush it to disk on close, a cost per file that many small files add up.
void escribir_atomico(const fs::path& destino, std::string_view bytes) {
    const Temporal t = crear_temporal(destino);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    int err = 0;
    while (left > 0 && !err) {
        const ssize_t n = ::write(t.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
        } else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (::close(t.fd) != 0 && !err) err = errno;
    if (err) {
        ::unlink(t.path.c_str());
        fail(destino, err);
    }
    publicar(t.path, destino);
}

}  // namespace quorvi
