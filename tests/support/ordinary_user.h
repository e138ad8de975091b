#pragma once
// Runs a piece of a test as an ordinary user: permissions do not bind the superuser the tests may
// run as, so cases about read-only files and folders hand the folder over and run in a child
// process that gives up the superuser's rights.

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "child_process.h"

namespace quorvi::testing {

inline constexpr uid_t kNobody = 65534;

// Hands the folder and everything in it to that ordinary user when the tests run as the superuser.
inline void hand_over(const std::filesystem::path& dir) {
    if (::geteuid() != 0) return;
    (void)::chown(dir.c_str(), kNobody, kNobody);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        (void)::lchown(e.path().c_str(), kNobody, kNobody);
}

// Runs body in a child process as that ordinary user; gives what the body gives, or
// "exception: " and the text of what it threw.
inline std::string as_ordinary_user(const std::function<std::string()>& body) {
    Child child([&](int fd) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 1;
        std::string out;
        try {
            out = body();
        } catch (const std::exception& e) {
            out = "exception: " + std::string(e.what());
        }
        send_text(fd, out);
        return 0;
    });
    std::string out = child.read_all();
    child.wait();
    return out;
}

}  // namespace quorvi::testing
