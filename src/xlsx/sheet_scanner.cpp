#include "xlsx/sheet_scanner.h"

#include <array>
#include <cstring>

#include "rules/utf8.h"

namespace quorvi::xlsx::detail {
namespace {

// Rows longer than this are left to the tokenizer rather than waited for whole.
constexpr std::ptrdiff_t kMaxRowBytes = 1 << 20;
// After this many rows left to the tokenizer, the rest of the sheet is too.
constexpr int kMaxRefused = 32;

enum : std::uint8_t { kSpace = 1, kNameStart = 2, kNameChar = 4, kPlainText = 8, kPlainValue = 16 };

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t k = 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k |= kSpace;
        // Names in ASCII only; any other is left to the tokenizer.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':')
            k |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= kNameChar;
        // Text copied as it is: printable ASCII, tab and line feed, but for '<', '&' and ']'.
        if (c != '<' && c != '&' && c != ']' && c < 0x80 && (c >= 0x20 || c == '\t' || c == '\n'))
            k |= kPlainText;
        // Attribute values the tokenizer would hand on unchanged (quotes checked apart).
        if (c != '&' && c != '<' && c >= 0x20 && c < 0x80) k |= kPlainValue;
        t[static_cast<std::size_t>(c)] = k;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

bool is(char c, std::uint8_t k) { return kClasses[static_cast<unsigned char>(c)] & k; }

// Elements a run's properties hold, all empty and without meaning to the sheet parser.
bool is_run_property(std::string_view n) {
    static constexpr std::string_view kNames[] = {
        "b",       "i",      "u",       "sz",     "color",    "rFont",  "family",   "scheme",
        "charset", "strike", "outline", "shadow", "condense", "extend", "vertAlign"};
    for (std::string_view k : kNames)
        if (n == k) return true;
    return false;
}

}  // namespace

// A position in the received bytes. Any read past the end fails and notes that more bytes could
// have decided.
struct SheetScanner::Cursor {
    const char* p;
    const char* e;
    bool more = false;

    bool end() {
        if (p < e) return false;
        more = true;
        return true;
    }
    void spaces() {
        while (p < e && is(*p, kSpace)) ++p;
    }
    bool literal(std::string_view s) {
        for (char ch : s) {
            if (end() || *p != ch) return false;
            ++p;
        }
        return true;
    }
    bool name(std::string_view& out) {
        const char* from = p;
        if (end() || !is(*p, kNameStart)) return false;
        while (p < e && is(*p, kNameChar)) ++p;
        if (end()) return false;
        out = std::string_view(from, static_cast<std::size_t>(p - from));
        return true;
    }
    // The attributes of a tag after its name, up to and including its '>'; each value as
    // written, which is as decoded since only plain values are accepted.
    bool attributes(Attribute* atts, std::size_t& count, bool& empty) {
        count = 0;
        for (;;) {
            const char* before = p;
            spaces();
            if (end()) return false;
            if (*p == '>') {
                ++p;
                empty = false;
                return true;
            }
            if (*p == '/') {
                ++p;
                if (end() || *p != '>') return false;
                ++p;
                empty = true;
                return true;
            }
            if (p == before) return false;
            Attribute a;
            if (!name(a.name) || *p != '=') return false;
            ++p;
            if (end()) return false;
            const char quote = *p;
            if (quote != '"' && quote != '\'') return false;
            const char* value = ++p;
            while (p < e && *p != quote && is(*p, kPlainValue)) ++p;
            if (end() || *p != quote) return false;
            a.value = std::string_view(value, static_cast<std::size_t>(p - value));
            ++p;
            for (std::size_t i = 0; i < count; ++i)
                if (atts[i].name == a.name) return false;
            if (count == kMaxAttributes) return false;
            atts[count++] = a;
        }
    }
    // The start of a child element: '<' and its name. False at an end tag or anything else, with
    // the '<' left in place, so that the caller refuses what follows rather than reading on after
    // it (a stray "<" before an end tag is malformed XML).
    bool child(std::string_view& n) {
        spaces();
        if (end() || *p != '<') return false;
        if (p + 1 >= e) {
            more = true;
            return false;
        }
        if (p[1] == '/') return false;
        const char* at = p++;
        if (name(n)) return true;
        p = at;
        return false;
    }
};

std::ptrdiff_t SheetScanner::read(const char* p, const char* e, bool last) {
    if (refused_ >= kMaxRefused || !parser_.in_data_ || parser_.data_depth_ != 0 ||
        parser_.in_cell_ || parser_.in_inline_ || parser_.collecting_ || parser_.in_phonetic_ != 0)
        return 0;
    const char* done = p;
    for (;;) {
        Cursor c{done, e};
        c.spaces();
        if (c.p >= e || *c.p != '<') break;
        switch (row(c)) {
            case Scan::Row:
                apply();
                done = c.p;
                continue;
            case Scan::More:
                if (done == p && !last && e - p < kMaxRowBytes) return -1;
                if (done == p) ++refused_;
                break;
            case Scan::Other:
                ++refused_;
                break;
            case Scan::None:
                break;
        }
        break;
    }
    return done - p;
}

SheetScanner::Scan SheetScanner::row(Cursor& c) {
    cells_.clear();
    text_.clear();
    auto refuse = [&] { return c.more ? Scan::More : Scan::Other; };
    std::string_view n;
    if (!c.literal("<") || c.end() || !is(*c.p, kNameStart))
        return c.more ? Scan::More : Scan::None;
    if (!c.name(n)) return refuse();
    if (n != "row") return Scan::None;
    std::size_t count = 0;
    bool empty = false;
    if (!c.attributes(atts_, count, empty)) return refuse();
    row_ref_ = std::string_view();
    for (std::size_t i = 0; i < count; ++i)
        if (atts_[i].name == "r") row_ref_ = atts_[i].value;
    if (empty) return Scan::Row;
    for (;;) {
        if (c.child(n)) {
            if (n != "c" || !cell(c)) return refuse();
            continue;
        }
        if (c.more) return Scan::More;
        return end_tag(c, "row") ? Scan::Row : refuse();
    }
}

bool SheetScanner::end_tag(Cursor& c, std::string_view name) {
    c.spaces();
    if (!c.literal("</") || !c.literal(name)) return false;
    c.spaces();
    return c.literal(">");
}

bool SheetScanner::cell(Cursor& c) {
    std::size_t count = 0;
    bool empty = false;
    if (!c.attributes(atts_, count, empty)) return false;
    Entry entry;
    for (std::size_t i = 0; i < count; ++i) {
        const Attribute& a = atts_[i];
        if (a.name.size() != 1) continue;
        if (a.name[0] == 'r')
            entry.ref = a.value;
        else if (a.name[0] == 't')
            entry.type = a.value;
        else if (a.name[0] == 's')
            entry.style = a.value;
    }
    entry.text_from = text_.size();
    if (!empty) {
        std::string_view n;
        for (;;) {
            if (!c.child(n)) {
                if (c.more || !end_tag(c, "c")) return false;
                break;
            }
            const bool value = n == "v";
            if (!value && n != "f" && n != "is") return false;
            bool inner_empty = false;
            if (!c.attributes(atts_, count, inner_empty)) return false;
            if (value) entry.has_value = true;
            if (inner_empty) continue;
            if (n == "is") {
                if (!inline_text(c, entry)) return false;
            } else if (!text(c, value) || !end_tag(c, n)) {
                return false;
            }
        }
    }
    entry.text_len = text_.size() - entry.text_from;
    cells_.push_back(entry);
    return true;
}

// The content of an inline string after its start tag, up to its end tag: texts and runs.
bool SheetScanner::inline_text(Cursor& c, Entry& entry) {
    std::string_view n;
    for (;;) {
        if (!c.child(n)) return !c.more && end_tag(c, "is");
        if (n == "t") {
            std::size_t count = 0;
            bool empty = false;
            if (!c.attributes(atts_, count, empty)) return false;
            entry.has_inline = true;
            if (!empty && (!text(c, true) || !end_tag(c, "t"))) return false;
        } else if (n != "r" || !run(c, entry)) {
            return false;
        }
    }
}

// A rich run after its name: its properties and texts, up to its end tag.
bool SheetScanner::run(Cursor& c, Entry& entry) {
    std::size_t count = 0;
    bool empty = false;
    if (!c.attributes(atts_, count, empty)) return false;
    if (empty) return true;
    std::string_view n;
    for (;;) {
        if (!c.child(n)) return !c.more && end_tag(c, "r");
        if (!c.attributes(atts_, count, empty)) return false;
        if (n == "t") {
            entry.has_inline = true;
            if (!empty && (!text(c, true) || !end_tag(c, "t"))) return false;
        } else if (n == "rPr") {
            if (empty) continue;
            std::string_view property;
            while (c.child(property)) {
                bool property_empty = false;
                if (!is_run_property(property) || !c.attributes(atts_, count, property_empty) ||
                    !property_empty)
                    return false;
            }
            if (c.more || !end_tag(c, "rPr")) return false;
        } else {
            return false;
        }
    }
}

// Character data up to the next '<', decoded into text_ when kept, checked either way. Anything
// the tokenizer would change otherwise or refuse (a CR, a control, a "]]>", a reference it
// does not know, broken UTF-8) is left to it.
bool SheetScanner::text(Cursor& c, bool keep) {
    for (;;) {
        const char* from = c.p;
        while (c.p < c.e && is(*c.p, kPlainText)) ++c.p;
        if (keep && c.p > from) text_.append(from, static_cast<std::size_t>(c.p - from));
        if (c.end()) return false;
        const auto ch = static_cast<unsigned char>(*c.p);
        if (ch == '<') return true;
        if (ch == ']') {
            if (c.e - c.p < 3) {
                c.more = true;
                return false;
            }
            if (c.p[1] == ']' && c.p[2] == '>') return false;
            if (keep) text_.push_back(']');
            ++c.p;
        } else if (ch == '&') {
            const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(c.e - c.p), 12);
            const auto* semi = static_cast<const char*>(std::memchr(c.p, ';', room));
            if (!semi) {
                if (room < 12) c.more = true;
                return false;
            }
            const std::string_view ref(c.p + 1, static_cast<std::size_t>(semi - c.p - 1));
            std::uint32_t cp = 0;
            if (decode_reference(ref, cp) != Reference::Ok) return false;
            if (keep) {
                char buf[4];
                text_.append(buf, utf8::encode(buf, cp));
            }
            c.p = semi + 1;
        } else if (ch >= 0x80) {
            const int len =
                utf8::sequence_length(std::string_view(c.p, static_cast<std::size_t>(c.e - c.p)));
            if (len < 0) c.more = true;
            if (len <= 0) return false;
            if (keep) text_.append(c.p, static_cast<std::size_t>(len));
            c.p += len;
        } else {
            return false;  // a CR or a control
        }
    }
}

// The events of the row just read, in the order the tokenizer would give them.
void SheetScanner::apply() {
    parser_.start_row(row_ref_);
    for (const Entry& entry : cells_) {
        parser_.start_cell(entry.ref, entry.type, entry.style);
        parser_.buf_.assign(text_, entry.text_from, entry.text_len);
        parser_.has_value_ = entry.has_value;
        parser_.has_inline_ = entry.has_inline;
        parser_.end_cell();
    }
}

}  // namespace quorvi::xlsx::detail
