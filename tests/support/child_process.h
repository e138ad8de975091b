#pragma once
// A forked child process for the reliability tests: it runs a function, talks back through a pipe
// and can be killed at any moment. The parent measures the child's peak memory from wait4.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

namespace quorvi::testing {

class Child {
public:
    // Forks and runs body(write_fd) in the child, which then exits with body's result. The child
    // never returns into the test framework.
    explicit Child(const std::function<int(int)>& body) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(fds[0]);
            int rc = 111;
            try {
                rc = body(fds[1]);
            } catch (...) {
                rc = 112;
            }
            ::_exit(rc);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads one byte sent by the child; 0 when the pipe closed or the time ran out.
    char read_byte(int timeout_ms = 120000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return 0;
        char c = 0;
        return ::read(fd_, &c, 1) == 1 ? c : 0;
    }
    // Everything the child writes until it closes the pipe (or the time runs out).
    std::string read_all(int timeout_ms = 120000) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    void kill() { ::kill(pid_, SIGKILL); }
    pid_t pid() const { return pid_; }

    // Waits for the child; gives its wait status. Peak resident memory in kB in peak_kb.
    int wait() {
        int status = 0;
        rusage ru{};
        while (::wait4(pid_, &status, 0, &ru) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        peak_kb_ = ru.ru_maxrss;
        return status;
    }
    // Waits at most timeout_ms; kills the child when it is still running then. True when it ended
    // by itself.
    bool wait_for(int timeout_ms, int& status) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            rusage ru{};
            const pid_t r = ::wait4(pid_, &status, WNOHANG, &ru);
            if (r == pid_) {
                reaped_ = true;
                peak_kb_ = ru.ru_maxrss;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                kill();
                status = wait();
                return false;
            }
            ::usleep(2000);
        }
    }
    long peak_kb() const { return peak_kb_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    long peak_kb_ = 0;
};

inline void send_byte(int fd, char c) {
    while (::write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

inline void send_text(int fd, const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace quorvi::testing
