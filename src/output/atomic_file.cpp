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

// Creates a new empty file beside the target; its path.
std::string crear_temporal(const fs::path& destino) {
    static std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp%016llx", static_cast<unsigned long long>(rng()));
        const std::string tmp =
            (destino.parent_path() / ("." + destino.filename().string() + suffix)).string();
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return tmp;
        }
        if (errno != EEXIST || attempt >= 100) fail(destino, errno);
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
    const std::string tmp = crear_temporal(destino);
    try {
        fill(tmp);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    if (::rename(tmp.c_str(), destino.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(destino, err);
    }
}

void escribir_atomico(const fs::path& destino, std::string_view bytes) {
    escribir_atomico(destino, [&](const std::string& tmp) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) fail(destino, errno);
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : EIO;
                ::close(fd);
                fail(destino, err);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) fail(destino, errno);
    });
}

}  // namespace quorvi
