#pragma once
// A forked child process for the reliability tests: it runs a function, talks back through a pipe
// and can be killed at any moment. The parent measures the child's peak memory from wait4.

// The wait status macros (WIFEXITED...) and the POSIX calls the children make come with it.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace quorvi::testing {

class Child {
public:
    // Forks and runs body(write_fd) in the child, which then exits with body's result. The child
    // never returns into the test framework.
    explicit Child(const std::function<int(int)>& body);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads one byte sent by the child; 0 when the pipe closed or the time ran out.
    char read_byte(int timeout_ms = 120000);
    // Everything the child writes until it closes the pipe (or the time runs out).
    std::string read_all(int timeout_ms = 120000);

    void kill();
    pid_t pid() const { return pid_; }

    // Waits for the child; gives its wait status. Peak resident memory in kB in peak_kb.
    int wait();
    // Waits at most timeout_ms; kills the child when it is still running then. True when it ended
    // by itself.
    bool wait_for(int timeout_ms, int& status);
    long peak_kb() const { return peak_kb_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    long peak_kb_ = 0;
};

void send_byte(int fd, char c);
void send_text(int fd, const std::string& s);

}  // namespace quorvi::testing
