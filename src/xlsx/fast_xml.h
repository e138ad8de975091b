#pragma once
// A strict streaming tokenizer for UTF-8 XML, several times faster than expat on the tag-dense
// sheet data of a large workbook. It checks well-formedness as far as the reader relies on it
// (names, attribute syntax, balanced tags, one root, character and entity references, UTF-8) and
// refuses any DTD. Documents in another encoding go through expat instead (see Archive).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/archive.h"

namespace quorvi::xlsx::detail {

// Reads runs of markup itself where it knows them well, in place of the tokenizer.
class RawReader {
public:
    virtual ~RawReader() = default;
    // Offered the unparsed bytes [p, e) at a '<' inside the root element (and no deeper than
    // kRawDepth from the limit). Returns how many bytes it read as whole, balanced elements with
    // their effect on the handler done; 0 when none (the tokenizer reads on); -1, only when not
    // `last`, for more bytes before deciding. It must read only what the tokenizer accepts.
    virtual std::ptrdiff_t read(const char* p, const char* e, bool last) = 0;
};

// The nesting a RawReader may read below the point it is offered.
inline constexpr std::size_t kRawDepth = 8;

class FastXmlParser {
public:
    // part: the part's name, for messages. raw: optional, offered each tag inside the root.
    FastXmlParser(XmlHandler& handler, std::string part, RawReader* raw = nullptr);

    // Space for n more bytes; commit() then parses what was written there.
    char* buffer(std::size_t n);
    void commit(std::size_t n, bool last);

    // Bytes received but not yet parsed (an unfinished token).
    std::size_t pending() const { return end_ - begin_; }

private:
    enum class Step { Done, NeedMore };

    void parse(bool last);
    Step markup(bool last);
    Step start_tag(bool last);
    Step end_tag(bool last);
    void text(char* from, char* to);
    // Decodes references in place (and, in attribute values, normalises white space); returns
    // the new end.
    char* decode(char* from, char* to, bool attribute);

    [[noreturn]] void malformed(const char* at, const char* why) const;

    XmlHandler& handler_;
    std::string part_;
    RawReader* raw_;
    std::vector<char> buf_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t consumed_ = 0;  // bytes of the part before buf_[0]
    bool started_ = false;        // the byte order mark and declaration were looked at
    bool decl_allowed_ = true;    // nothing but the byte order mark read yet
    bool root_seen_ = false;
    bool root_closed_ = false;
    std::vector<std::string> stack_;
    std::size_t depth_ = 0;
    // The attributes of the tag being read, as found (before decoding); atts_ as handed out.
    struct Attribute {
        char* name;
        char* name_end;
        char* value;
        char* value_end;
        bool decode;  // has references, controls or non-ASCII bytes
    };
    std::vector<Attribute> found_;
    std::vector<const char*> atts_;
};

// The character a reference names, given what is between its '&' and ';': the five predefined
// entities and character references of up to 7 digits.
enum class Reference { Ok, Malformed, NotXmlChar, Undefined };
Reference decode_reference(std::string_view ref, std::uint32_t& cp);

// Whether the document that starts with these bytes is UTF-8 (or ASCII) by its byte order mark
// and XML declaration; anything else is left to expat. Needs the first bytes up to the end of the
// declaration; with fewer it answers from what it has.
bool is_utf8_document(const char* data, std::size_t n);

}  // namespace quorvi::xlsx::detail
