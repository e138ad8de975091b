#pragma once
// A connection's page cache kept small for the length of a read that goes over every page once.
// Internal to the storage layer.

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <string>

namespace quorvi {

// Sets the connection's page cache to 2 MiB and puts the size before back when it goes. A whole
// copy of the file reads each page once: a large cache would only fill with pages never read
// again, up to the size of the file.
class SmallCache {
public:
    explicit SmallCache(SQLite::Database& db)
        : db_(db), before_(db.execAndGet("PRAGMA cache_size").getInt64()) {
        db_.exec("PRAGMA cache_size=-2048");
    }
    ~SmallCache() {
        try {
            db_.exec("PRAGMA cache_size=" + std::to_string(before_));
        } catch (const SQLite::Exception&) {
            // Only the connection's speed depends on it.
        }
    }
    SmallCache(const SmallCache&) = delete;
    SmallCache& operator=(const SmallCache&) = delete;

private:
    SQLite::Database& db_;
    std::int64_t before_;
};

}  // namespace quorvi
