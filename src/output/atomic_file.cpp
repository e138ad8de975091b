#include "output/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorvi {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& destino, int err) {
    throw std::runtime_error("No se pudo escribir el archivo " + destino.string() + ": " +
                             texto_errno(err));
}

fs::path folder_of(const fs::path& destino) {
    return destino.has_parent_path() ? destino.parent_path() : fs::path(".");
}

struct Temporal {
    std::string path;
    int fd;
};

// Creates a new empty file beside the target, open for writing.
Temporal crear_temporal(const fs::path& destino) {
    for (int attempt = 0;; ++attempt) {
        std::string tmp = temporal_de(destino).string();
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return {std::move(tmp), fd};
        if (errno != EEXIST || attempt >= 100) fail(destino, errno);
    }
}

// Writes the bytes through the descriptor that created the file (opening it again with O_TRUNC
// would make ext4 flush it on close), syncs it when asked and closes it; 0 or an errno value. The
// descriptor is closed either way.
int write_and_close(int fd, std::string_view bytes, bool sync) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    int err = 0;
    while (left > 0 && !err) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
        } else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (!err && sync && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    return err;
}

// Renames the complete, synced temporary file over the target, or removes it; then syncs the
// folder, so that the rename itself outlives a crash (a failure there leaves the new file in place
// all the same).
void publicar(const std::string& tmp, const fs::path& destino) {
    if (::rename(tmp.c_str(), destino.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(destino, err);
    }
    sincronizar_carpeta(folder_of(destino));
}

}  // namespace

void escribir_atomico(const fs::path& destino,
                      const std::function<void(const std::string& tmp)>& fill) {
    limpiar_temporales(folder_of(destino));
    const Temporal t = crear_temporal(destino);
    ::close(t.fd);
    try {
        fill(t.path);
    } catch (...) {
        ::unlink(t.path.c_str());
        throw;
    }
    const int fd = ::open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
    const int err = fd < 0 ? errno : write_and_close(fd, {}, true);
    if (err) {
        ::unlink(t.path.c_str());
        fail(destino, err);
    }
    publicar(t.path, destino);
}

void escribir_atomico(const fs::path& destino, std::string_view bytes) {
    limpiar_temporales(folder_of(destino));
    const Temporal t = crear_temporal(destino);
    if (const int err = write_and_close(t.fd, bytes, true)) {
        ::unlink(t.path.c_str());
        fail(destino, err);
    }
    publicar(t.path, destino);
}

LoteAtomico::LoteAtomico(fs::path carpeta) : carpeta_(std::move(carpeta)) {
    limpiar_temporales(carpeta_);
}

LoteAtomico::~LoteAtomico() {
    for (const auto& p : pendientes_) ::unlink(p.tmp.c_str());
}

void LoteAtomico::escribir(const std::string& nombre, std::string_view bytes) {
    const fs::path destino = carpeta_ / nombre;
    const Temporal t = crear_temporal(destino);
    if (const int err = write_and_close(t.fd, bytes, false)) {
        ::unlink(t.path.c_str());
        fail(destino, err);
    }
    std::lock_guard lock(m_);
    pendientes_.push_back({t.path, destino});
}

std::size_t LoteAtomico::publicar() {
    std::lock_guard lock(m_);
    if (pendientes_.empty()) return 0;
    std::vector<Pendiente> todos;
    todos.swap(pendientes_);
    auto drop_from = [&](std::size_t i) {
        for (; i < todos.size(); ++i) ::unlink(todos[i].tmp.c_str());
    };
    // One flush of the file system puts every temporary file's bytes on the disk.
    const int dir = ::open(carpeta_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::syncfs(dir) != 0) {
        const int err = errno;
        if (dir >= 0) ::close(dir);
        drop_from(0);
        fail(todos.front().destino, err);
    }
    for (std::size_t i = 0; i < todos.size(); ++i) {
        if (::rename(todos[i].tmp.c_str(), todos[i].destino.c_str()) != 0) {
            const int err = errno;
            drop_from(i);
            ::fsync(dir);
            ::close(dir);
            fail(todos[i].destino, err);
        }
    }
    ::fsync(dir);
    ::close(dir);
    return todos.size();
}

}  // namespace quorvi
