#include "database/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <random>
#include <system_error>

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// A temporary file untouched for this long is a leftover whoever made it: every write of the
// program touches its file far more often.
constexpr std::time_t kStaleSeconds = 60 * 60;
constexpr std::size_t kHexDigits = 16;
// Between a target's name and the tag in the name of its temporary file.
constexpr std::string_view kTempInfix = ".tmp_";
// The temporary files of earlier versions: ".tmp" and 16 hex digits, without host or process.
constexpr std::string_view kOldTempInfix = ".tmp";

// The host's name without "_" and "/", which separate the parts of a tag and of a path.
std::string host_name() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "host";
    std::string host(buf);
    std::replace_if(
        host.begin(), host.end(), [](char c) { return c == '_' || c == '/'; }, '-');
    return host;
}

bool all_hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

struct Maker {
    std::string_view host;
    long pid = 0;
    std::string_view after;  // what follows the hex digits
};

// "<host>_<pid>_<hex digits>..." read from the left: the host holds no "_".
bool read_tag(std::string_view tag, Maker& m) {
    const auto host_end = tag.find('_');
    if (host_end == std::string_view::npos || host_end == 0) return false;
    m.host = tag.substr(0, host_end);
    const std::string_view rest = tag.substr(host_end + 1);
    const auto pid_end = rest.find('_');
    if (pid_end == std::string_view::npos) return false;
    const auto res = std::from_chars(rest.data(), rest.data() + pid_end, m.pid);
    if (res.ec != std::errc() || res.ptr != rest.data() + pid_end || m.pid <= 0) return false;
    std::string_view digits = rest.substr(pid_end + 1);
    std::size_t n = 0;
    while (n < digits.size() && n < kHexDigits && all_hex(digits.substr(n, 1))) ++n;
    if (n == 0) return false;
    m.after = digits.substr(n);
    return true;
}

// Whether a file name is one that temporal_de gives, or that the writer of earlier versions gave
// (those are leftovers by age alone: their name has no tag).
bool is_temp_name(std::string_view name, std::string_view& tag) {
    if (name.size() < 2 || name.front() != '.') return false;
    if (const auto at = name.rfind(kTempInfix); at != std::string_view::npos && at > 1) {
        Maker m;
        tag = name.substr(at + kTempInfix.size());
        if (read_tag(tag, m) && m.after.empty()) return true;
    }
    const std::size_t old_size = kOldTempInfix.size() + kHexDigits;
    if (name.size() > old_size + 1 &&
        name.substr(name.size() - old_size, kOldTempInfix.size()) == kOldTempInfix &&
        all_hex(name.substr(name.size() - kHexDigits))) {
        tag = {};
        return true;
    }
    return false;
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
        case EFBIG:
            return "el archivo supera el tamaño maximo permitido";
        case EXDEV:
            return "el archivo temporal quedo en otro disco";
        case EMFILE:
        case ENFILE:
            return "hay demasiados archivos abiertos";
        case ENOMEM:
            return "no hay memoria suficiente";
        case EBUSY:
        case ETXTBSY:
            return "el archivo esta en uso";
        case ELOOP:
            return "la ruta tiene demasiados enlaces simbolicos";
        case EEXIST:
            return "el archivo ya existe";
        case EAGAIN:
            return "el sistema no tiene recursos disponibles en este momento";
        default:
            return "error del sistema " + std::to_string(err);
    }
}

std::string temp_tag() {
    // One generator per thread: files are written from several threads at once.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char digits[kHexDigits + 1];
    const auto v = rng();
    for (std::size_t i = 0; i < kHexDigits; ++i)
        digits[i] = "0123456789abcdef"[(v >> (4 * (kHexDigits - 1 - i))) & 0xF];
    digits[kHexDigits] = '\0';
    return host_name() + "_" + std::to_string(::getpid()) + "_" + digits;
}

bool is_stale_temp(const fs::path& path, std::string_view tag) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (std::time(nullptr) - st.st_ctime > kStaleSeconds) return true;
    Maker m;
    if (!read_tag(tag, m) || m.host != host_name()) return false;
    if (m.pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(m.pid), 0) != 0 && errno == ESRCH;
}

fs::path temporal_de(const fs::path& destino) {
    std::string name = ".";
    name.append(destino.filename().string()).append(kTempInfix).append(temp_tag());
    return destino.parent_path() / name;
}

void limpiar_temporales(const fs::path& carpeta) {
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string_view tag;
        if (!is_temp_name(name, tag)) continue;
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) continue;
        if (is_stale_temp(it->path(), tag)) fs::remove(it->path(), ignored);
    }
}

int sincronizar_carpeta(const fs::path& carpeta) {
    const int fd =
        ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return err;
}

}  // namespace quorvi
