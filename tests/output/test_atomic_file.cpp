// The atomic writer's way to the disk, seen from the system calls it makes: the file synced
// before it takes its name, the folder synced after; and the temporary files that writes cut
// short left behind are removed by the next write.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.h"
#include "output/atomic_file.h"
#include "temp_dir.h"

namespace {

// The calls below, in order, while a test records them.
std::mutex g_mutex;
std::vector<std::string>* g_calls = nullptr;  // guarded by g_mutex

std::string path_of(int fd) {
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

void note(const std::string& call) {
    std::lock_guard lock(g_mutex);
    if (g_calls) g_calls->push_back(call);
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's calls to these reach the system through here.
extern "C" int fsync(int fd) {
    note("fsync " + path_of(fd));
    static const auto next = real<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int syncfs(int fd) noexcept {
    note("syncfs " + path_of(fd));
    static const auto next = real<int (*)(int)>("syncfs");
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    note(std::string("rename ") + from + " " + to);
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;

class Calls {
public:
    Calls() {
        std::lock_guard lock(g_mutex);
        g_calls = &calls_;
    }
    ~Calls() {
        std::lock_guard lock(g_mutex);
        g_calls = nullptr;
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(g_mutex);
        return calls_;
    }

private:
    std::vector<std::string> calls_;
};

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AtomicFile, SyncsTheFileBeforeItTakesItsNameAndTheFolderAfter) {
    TempDir dir;
    const fs::path target = dir.path() / "tabla.csv";
    const std::string folder = fs::canonical(dir.path()).string();
    for (bool fill : {false, true}) {
        SCOPED_TRACE(fill);
        std::vector<std::string> calls;
        {
            Calls recording;
            if (fill)
                escribir_atomico(target, [](const std::string& tmp) {
                    std::ofstream(tmp, std::ios::binary) << "lleno";
                });
            else
                escribir_atomico(target, std::string_view("bytes"));
            calls = recording.taken();
        }
        EXPECT_EQ(read(target), fill ? "lleno" : "bytes");
        ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);
        const std::string tmp = calls[1].substr(7, calls[1].find(' ', 7) - 7);
        const std::string tmp_name = fs::path(tmp).filename().string();
        EXPECT_EQ(tmp_name.rfind(".tabla.csv.tmp_", 0), 0u) << tmp;
        EXPECT_EQ(calls[0], "fsync " + (fs::path(folder) / tmp_name).string());
        EXPECT_EQ(calls[1], "rename " + tmp + " " + target.string());
        EXPECT_EQ(calls[2], "fsync " + folder);
    }
}

// Many files: their bytes synced with one flush of the file system, then each renamed, then the
// folder synced once.
TEST(AtomicFile, ABatchSyncsOnceAndRenamesEachFile) {
    TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string();
    std::vector<std::string> calls;
    {
        LoteAtomico lote(dir.path());
        for (int i = 0; i < 5; ++i) lote.escribir("f" + std::to_string(i) + ".pdf", "pdf");
        EXPECT_EQ(listing(dir.path()).size(), 5u);  // hidden temporary files so far
        for (const auto& n : listing(dir.path())) EXPECT_EQ(n.front(), '.') << n;
        Calls recording;
        EXPECT_EQ(lote.publicar(), 5u);
        calls = recording.taken();
    }
    ASSERT_EQ(calls.size(), 7u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls.front(), "syncfs " + folder);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(calls[static_cast<std::size_t>(i + 1)].rfind("rename ", 0), 0u);
    EXPECT_EQ(calls.back(), "fsync " + folder);
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"f0.pdf", "f1.pdf", "f2.pdf", "f3.pdf", "f4.pdf"}));

    // A batch never published leaves nothing.
    {
        LoteAtomico lote(dir.path());
        lote.escribir("otro.pdf", "pdf");
    }
    EXPECT_EQ(listing(dir.path()).size(), 5u);
}

// A write killed midway leaves its temporary file; the next write into the folder removes it.
// Those of a write still under way in another process stay.
TEST(AtomicFile, TheNextWriteRemovesWhatKilledWritesLeft) {
    TempDir dir;
    long dead = 0;
    {
        Child gone([](int) { return 0; });
        dead = gone.pid();
        gone.wait();
    }
    Child running([](int) {
        for (;;) ::pause();
        return 0;
    });
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    auto temporary = [&](const std::string& target, long pid) {
        return "." + target + ".tmp_" + host + "_" + std::to_string(pid) + "_00ff00ff00ff00ff";
    };
    const std::vector<std::string> gone = {temporary("Comprobante_202503-000001.pdf", dead),
                                           temporary("Retenciones_202503.xlsx", dead)};
    const std::vector<std::string> kept = {temporary("Retenciones_202503.csv", running.pid()),
                                           "notas.tmp_1", ".oculto"};
    for (const auto& n : gone) std::ofstream(dir.path() / n) << "a medias";
    for (const auto& n : kept) std::ofstream(dir.path() / n) << "x";

    escribir_atomico(dir.path() / "tabla.csv", std::string_view("a;b\r\n"));
    std::vector<std::string> want = kept;
    want.push_back("tabla.csv");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(dir.path()), want);
}

}  // namespace
}  // namespace quorvi::testing
