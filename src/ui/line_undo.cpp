#include "ui/line_undo.h"

#include <algorithm>

namespace quorvi {

const LineUndo::Entry* LineUndo::newest(const std::string& db_path) const {
    const auto it = std::find_if(entries_.rbegin(), entries_.rend(),
                                 [&](const Entry& e) { return e.db_path == db_path; });
    return it == entries_.rend() ? nullptr : &*it;
}

void LineUndo::drop_newest(const std::string& db_path) {
    const auto it = std::find_if(entries_.rbegin(), entries_.rend(),
                                 [&](const Entry& e) { return e.db_path == db_path; });
    if (it != entries_.rend()) entries_.erase(std::next(it).base());
}

}  // namespace quorvi
