#pragma once
// Deletes of withholding lines that can be undone until the program closes: each keeps the rows it
// took, whole, with the data file they came from (another agent's folder may be open meanwhile).

#include <cstdint>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

class LineUndo {
public:
    struct Entry {
        std::string db_path;  // the database the lines were deleted from
        std::int64_t periodo_id = 0;
        std::string periodo;  // its key, YYYYMM
        std::vector<WithholdingRecord> rows;
    };

    void push(Entry e) { entries_.push_back(std::move(e)); }
    // The newest delete from that database; null when there is none.
    const Entry* newest(const std::string& db_path) const;
    // Forgets the newest delete from that database (it was undone).
    void drop_newest(const std::string& db_path);

private:
    std::vector<Entry> entries_;  // oldest first
};

}  // namespace quorvi
