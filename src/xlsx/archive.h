#pragma once
// The zip container of a workbook and the streaming of its XML parts through expat. Every part is
// inflated in chunks straight into the parser's buffer and counted, so no part is ever held whole
// in memory and none may inflate beyond a fixed bound.

#include <cstdint>
#include <cstring>
#include <string>

struct zip;

namespace quorvi::xlsx::detail {

class RawReader;

// No part may inflate beyond 1 GiB, nor all parts together: nothing sound is that large, and the
// cell store grows with the XML it reads.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxWorkbookBytes = std::uint64_t{1} << 30;

// Receives the events of one XML part. Element and attribute names come as written (with any
// namespace prefix). A handler may throw; the exception ends the part and reaches the caller.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(const char* name, const char** atts) = 0;
    virtual void end(const char* name) = 0;
    virtual void text(const char* s, int len) = 0;
};

// The name after any namespace prefix: "x:c" -> "c".
inline const char* local_name(const char* name) {
    for (const char* p = name; *p; ++p)
        if (*p == ':') return p + 1;
    return name;
}

inline bool equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The value of an attribute by its name as written; null when absent.
inline const char* attribute(const char** atts, const char* name) {
    for (; *atts; atts += 2)
        if (equals(atts[0], name)) return atts[1];
    return nullptr;
}

// How parts are read. `piece`: when non-zero, the fast tokenizer is handed the inflated bytes in
// pieces of at most that many, so that tests can put a piece boundary inside every token (0: whole
// chunks). `inflate_thread`: large parts are inflated by a second thread, a few chunks ahead of
// the tokenizer, when the machine has more than one core. Off by default: inflating is a fifth of
// the work, and on a 2-core machine busy with other processes the second thread measured no faster
// in a fresh process (bench_xlsx compares both). `row_thread`: read_rows parses the sheets on a
// second thread, which hands the reading thread their cells in blocks of `block_cells` (0: the
// default size; tests make it small so that block boundaries fall everywhere); on by default when
// the machine has more than one core. Set before a read starts, not during one.
struct ReadSettings {
    std::size_t piece = 0;
    bool inflate_thread = false;
    bool row_thread = false;
    std::size_t block_cells = 0;
};
ReadSettings& read_settings();

class Archive {
public:
    // Opens the workbook file; throws std::runtime_error with a plain message when the path is
    // not a readable zip file (a folder, a missing file, an .xls file, a damaged zip).
    explicit Archive(const std::string& path);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Whether the archive holds a part by that name (exact case first, then any case).
    bool has(const std::string& name) const;
    // The inflated size the zip declares for the part; 0 when unknown.
    std::uint64_t declared_size(const std::string& name) const;
    // Streams the part into the handler, through expat or, when fast is set and the part is
    // UTF-8, through the faster tokenizer of fast_xml.h. Refuses any DTD; throws
    // std::runtime_error for a missing, damaged, oversized or malformed part. `raw`: handed to
    // the faster tokenizer (see RawReader).
    void parse(const std::string& name, XmlHandler& handler, bool fast = false,
               RawReader* raw = nullptr);

private:
    class PartInput;

    std::int64_t locate(const std::string& name) const;

    struct zip* zip_ = nullptr;
    std::uint64_t total_bytes_ = 0;
};

}  // namespace quorvi::xlsx::detail
