#include "database/storage.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "database/sqlite_storage.h"

namespace quorvi {

namespace {

struct Holder {
    std::mutex mutex;
    std::shared_ptr<Storage> current;  // guarded by mutex; empty until the first use of the file
};

Holder& holder() {
    static Holder h;
    return h;
}

// Whether the file is the back end in use, written under the holder's mutex. Read without it by
// every connection to the file, and trivially destructible, so that a thread still opening the file
// at the program's end never meets a destroyed holder.
constinit std::atomic<bool> file_in_use{true};

}  // namespace

std::shared_ptr<Storage> storage() {
    Holder& h = holder();
    const std::lock_guard lock(h.mutex);
    if (!h.current) h.current = std::make_shared<SqliteStorage>();
    return h.current;
}

void usar_storage(std::shared_ptr<Storage> s) {
    const bool file = !s || dynamic_cast<const SqliteStorage*>(s.get()) != nullptr;
    std::shared_ptr<Storage> previous;
    {
        Holder& h = holder();
        const std::lock_guard lock(h.mutex);
        previous = std::exchange(h.current, std::move(s));
        file_in_use = file;
    }
    // The previous back end goes, unless a call still holds it, outside the lock: closing a
    // server's connection holds up no other thread's operation.
    previous.reset();
}

void usar_archivo() { usar_storage(nullptr); }

bool archivo_en_uso() { return file_in_use; }

}  // namespace quorvi
