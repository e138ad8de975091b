#pragma once
// While a NoNewThreads lives, the system gives no new thread: the default stack of a thread is made
// larger than any address space, so that std::thread throws std::system_error as it does when the
// system runs out of threads or memory for them. Threads already running are not touched.

#include <pthread.h>

#include <cstddef>

namespace quorvi::testing {

class NoNewThreads {
public:
    NoNewThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 60);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t saved_;
};

}  // namespace quorvi::testing
