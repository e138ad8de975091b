/*
 * Splits and joins PDF files by page without interpreting what the pages draw. Building a PdfFile
 * parses the text once: the cross-reference table gives the range of each object, a small lexer
 * records the references inside it, and the page tree is walked to list the pages. copy_pages then
 * follows those references from the chosen pages, gives each object it reaches a new number and
 * writes the bodies with only the reference text replaced. The stages share byte offsets into the
 * file's own bytes, so a PdfFile must stay alive and unchanged while it is copied from.
 */
#include "output/pdf_pages.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace quorvi {

namespace {

[[noreturn]] void unreadable(const char* why) {
    throw std::runtime_error(std::string("PDF no reconocido: ") + why);
}

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// These characters end a name or a word without any space, so "/Kids[4 0 R]" splits into "/Kids",
// "[", "4", "0", "R" and "]".
bool is_delim(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// The tokens of PDF object syntax, enough to find references, names and the stream keyword;
// strings are skipped whole, so a text that looks like "1 0 R" is never taken for a reference.
class Lexer {
public:
    enum Kind { End, Name, Word, String, DictOpen, DictClose, ArrayOpen, ArrayClose, Other };
    struct Token {
        Kind kind;
        std::size_t begin, end;
    };

    // Token positions are offsets into the whole of `s`, not into the range being read, so lexers
    // over different ranges yield positions that can be compared and stored together.
    Lexer(std::string_view s, std::size_t at, std::size_t end) : s_(s), at_(at), end_(end) {}

    // At the end of the range this returns an empty End token, and does so again on each further
    // call. Callers can therefore read several tokens ahead and check them afterwards.
    Token next() {
        while (at_ < end_) {
            if (is_space(s_[at_])) {
                ++at_;
            } else if (s_[at_] == '%') {
                while (at_ < end_ && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
            } else {
                break;
            }
        }
        const std::size_t b = at_;
        if (at_ >= end_) return {End, b, b};
        const char c = s_[at_++];
        switch (c) {
            case '/':
                while (at_ < end_ && !is_space(s_[at_]) && !is_delim(s_[at_])) ++at_;
                return {Name, b, at_};
            case '(': {
                int depth = 1;
                // Parentheses nest inside a string: "(a(b)c)" takes the depth 1, 2, 1, 0 and ends
                // at the last one. A backslash skips the character after it, so "\)" does not
                // close anything.
                while (at_ < end_ && depth > 0) {
                    const char d = s_[at_++];
                    if (d == '\\')
                        ++at_;
                    else if (d == '(')
                        ++depth;
                    else if (d == ')')
                        --depth;
                }
                if (depth > 0) unreadable("texto sin cerrar");
                return {String, b, at_};
            }
            case '<':
                // Two "<" open a dictionary; a single one starts a hexadecimal string, which runs
                // to the next ">".
                if (at_ < end_ && s_[at_] == '<') return {DictOpen, b, ++at_};
                while (at_ < end_ && s_[at_] != '>') ++at_;
                if (at_ >= end_) unreadable("texto hexadecimal sin cerrar");
                return {String, b, ++at_};
            case '>':
                if (at_ < end_ && s_[at_] == '>') return {DictClose, b, ++at_};
                return {Other, b, at_};
            case '[':
                return {ArrayOpen, b, at_};
            case ']':
                return {ArrayClose, b, at_};
            case ')':
            case '{':
            case '}':
                return {Other, b, at_};
            default:
                while (at_ < end_ && !is_space(s_[at_]) && !is_delim(s_[at_])) ++at_;
                return {Word, b, at_};
        }
    }

private:
    std::string_view s_;
    std::size_t at_, end_;
};

// A non-negative whole number, or -1.
long long whole(std::string_view s) {
    long long v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be digits that fit: "12" gives 12, while "12a", an empty token and a
    // number too large for long long give -1. This is how callers notice a table that ends too
    // early.
    return ec == std::errc() && p == s.data() + s.size() && v >= 0 ? v : -1;
}

// The "n 0 obj" that starts at `at`; the position just after it.
std::size_t object_header(std::string_view s, std::size_t at, int number) {
    Lexer lx(s, at, s.size());
    // Declarators in one declaration are initialised from left to right, so the three tokens are
    // read in file order.
    const auto n = lx.next(), g = lx.next(), kw = lx.next();
    if (n.kind != Lexer::Word || whole(s.substr(n.begin, n.end - n.begin)) != number ||
        g.kind != Lexer::Word || s.substr(g.begin, g.end - g.begin) != "0" ||
        s.substr(kw.begin, kw.end - kw.begin) != "obj")
        unreadable("objeto fuera de lugar");
    return kw.end;
}

}  // namespace

PdfFile::PdfFile(std::string bytes) : bytes_(std::move(bytes)) {
    // The view is taken from the member, not from the parameter, which has already been moved
    // from.
    const std::string_view s = bytes_;
    // The cross-reference table named by the last "startxref".
    const std::size_t sx = s.rfind("startxref");
    if (sx == std::string_view::npos) unreadable("falta startxref");
    Lexer tail(s, sx + 9, s.size());
    const auto xt = tail.next();
    const long long xref = whole(s.substr(xt.begin, xt.end - xt.begin));
    // The table has to start before "startxref", because that position is the end of the range
    // read below.
    if (xref < 0 || static_cast<std::size_t>(xref) >= sx || s.substr(xref, 4) != "xref")
        unreadable("tabla de referencias");

    Lexer lx(s, static_cast<std::size_t>(xref) + 4, sx);
    std::vector<std::pair<std::size_t, int>> starts;  // offset, number
    auto word = [&](const Lexer::Token& t) { return s.substr(t.begin, t.end - t.begin); };
    Lexer::Token t = lx.next();
    while (t.kind == Lexer::Word && word(t) != "trailer") {
        const long long first = whole(word(t));
        const long long count = whole(word(lx.next()));
        // The cap bounds the resize below and keeps every object number within int.
        if (first < 0 || count < 0 || first + count > 10'000'000) unreadable("subseccion");
        // Subsections may come in any order, so the vector only grows. A subsection "5 2"
        // describes objects 5 and 6 and needs a size of 7.
        if (objects_.size() < static_cast<std::size_t>(first + count))
            objects_.resize(static_cast<std::size_t>(first + count));
        for (long long i = 0; i < count; ++i) {
            const long long off = whole(word(lx.next()));
            const long long gen = whole(word(lx.next()));
            const auto type = word(lx.next());
            if (off < 0 || gen < 0 || (type != "n" && type != "f")) unreadable("entrada");
            // A free entry leaves `present` false, so a later reference to that number is refused
            // by object().
            if (type == "f") continue;
            // Other generations are refused because the object header and the reference scan both
            // accept only "0". An offset at or past the table is refused because the table is the
            // limit of the last object.
            if (gen != 0 || static_cast<std::size_t>(off) >= static_cast<std::size_t>(xref))
                unreadable("entrada");
            starts.emplace_back(static_cast<std::size_t>(off), static_cast<int>(first + i));
        }
        t = lx.next();
    }
    if (t.kind != Lexer::Word || word(t) != "trailer" || starts.empty()) unreadable("trailer");

    // Each object runs to the next one (or to the table); its body ends at "endobj".
    std::sort(starts.begin(), starts.end());
    header_end_ = starts.front().first;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto [off, number] = starts[i];
        const std::size_t limit =
            i + 1 < starts.size() ? starts[i + 1].first : static_cast<std::size_t>(xref);
        Object& o = objects_[static_cast<std::size_t>(number)];
        if (o.present) unreadable("objeto repetido");
        o.present = true;
        o.begin = object_header(s, off, number);
        // The search runs backwards from the limit because stream data may itself contain the
        // bytes "endobj"; the last occurrence is the object's own. A match before `o.begin`
        // belongs to an earlier object, so this one has no end.
        const std::size_t e = s.substr(0, limit).rfind("endobj");
        if (e == std::string_view::npos || e < o.begin) unreadable("falta endobj");
        o.end = e;
        o.dict_end = e;
        // References up to the stream keyword; the stream's bytes are never read.
        Lexer body(s, o.begin, e);
        // The two tokens before the current one. For "12 0 R", when "R" arrives prev[1] is "12"
        // and prev[0] is "0"; the recorded span runs from the "1" to just after the "R".
        Lexer::Token prev[2] = {{Lexer::Other, 0, 0}, {Lexer::Other, 0, 0}};
        for (Lexer::Token k = body.next(); k.kind != Lexer::End; k = body.next()) {
            if (k.kind == Lexer::Word) {
                const auto w = word(k);
                if (w == "stream") {
                    o.dict_end = k.begin;
                    break;
                }
                if (w == "R" && prev[0].kind == Lexer::Word && prev[1].kind == Lexer::Word &&
                    word(prev[0]) == "0") {
                    const long long n = whole(word(prev[1]));
                    if (n > 0 && n < 10'000'000)
                        o.refs.push_back(
                            {prev[1].begin, k.end - prev[1].begin, static_cast<int>(n)});
                }
            }
            prev[1] = prev[0];
            prev[0] = k;
        }
    }

    // The trailer's /Root and /Info.
    Lexer tr(s, t.end, sx);
    int root = 0;
    // A window of four tokens slides over the trailer, so "/Root 1 0 R" matches when a is the name
    // and d is "R". Past the end the tokens are empty and match nothing.
    Lexer::Token a = tr.next(), b = tr.next(), c = tr.next(), d = tr.next();
    while (a.kind != Lexer::End) {
        if (a.kind == Lexer::Name && word(c) == "0" && word(d) == "R") {
            const int n = static_cast<int>(whole(word(b)));
            if (word(a) == "/Root") root = n;
            if (word(a) == "/Info") info_ = n;
        }
        a = b;
        b = c;
        c = d;
        d = tr.next();
    }
    // /Root is required, but /Info is not: without it info_ stays 0 and copy_pages leaves the
    // document information out.
    if (root <= 0) unreadable("falta /Root");

    // The catalog's /Pages, walked in order.
    int pages = 0;
    const Object& cat = object(root);
    // The references carry no key, so the text before each one is checked: with trailing blanks
    // dropped, it must end in "/Pages".
    for (const Ref& r : cat.refs) {
        const auto before = s.substr(cat.begin, r.at - cat.begin);
        const auto key = before.find_last_not_of(" \r\n\t");
        if (key != std::string_view::npos && before.substr(0, key + 1).ends_with("/Pages"))
            pages = r.number;
    }
    if (pages <= 0) unreadable("falta /Pages");
    collect_pages(pages, 0);
}

const PdfFile::Object& PdfFile::object(int number) const {
    // Object 0, numbers past the table and free entries all end here, so callers can index with
    // the number once this has returned.
    if (number <= 0 || static_cast<std::size_t>(number) >= objects_.size() ||
        !objects_[static_cast<std::size_t>(number)].present)
        unreadable("referencia a un objeto que no existe");
    return objects_[static_cast<std::size_t>(number)];
}

// A node of the page tree: its /Kids in order when it has them, else it is a page.
void PdfFile::collect_pages(int node, int depth) {
    // The depth limit also ends the recursion when a tree node lists itself or one of its
    // ancestors as a kid.
    if (depth > 32) unreadable("arbol de paginas");
    const Object& o = object(node);
    const std::string_view s = bytes_;
    Lexer lx(s, o.begin, o.dict_end);
    int level = 0;
    bool kids = false;
    for (Lexer::Token t = lx.next(); t.kind != Lexer::End; t = lx.next()) {
        if (t.kind == Lexer::DictOpen || t.kind == Lexer::ArrayOpen) ++level;
        if (t.kind == Lexer::DictClose || t.kind == Lexer::ArrayClose) --level;
        // Level 1 is the node's own dictionary; a "/Kids" inside a nested dictionary or array does
        // not count.
        if (level == 1 && t.kind == Lexer::Name && s.substr(t.begin, t.end - t.begin) == "/Kids") {
            kids = true;
            const Lexer::Token open = lx.next();
            if (open.kind != Lexer::ArrayOpen) unreadable("/Kids");
            std::size_t close = open.end;
            for (Lexer::Token k = lx.next(); k.kind != Lexer::ArrayClose; k = lx.next()) {
                if (k.kind == Lexer::End) unreadable("/Kids");
                close = k.end;
            }
            tree_nodes_.push_back(node);
            // The references were already recorded by the constructor, so the children are those
            // whose text lies between the brackets. An empty array leaves `close` at the bracket
            // and gives no pages.
            for (const Ref& r : o.refs)
                if (r.at > open.begin && r.at < close) collect_pages(r.number, depth + 1);
            break;
        }
    }
    if (!kids) pages_.push_back(node);
}

std::string copy_pages(const std::vector<PdfPages>& parts) {
    if (parts.empty()) throw std::invalid_argument("copy_pages: no pages");
    // Numbers in the new file: the catalog, the page tree, the document information, then every
    // object the pages use, in the order they are first reached.
    constexpr int CATALOG = 1, TREE = 2, INFO = 3;
    int next = INFO + 1;
    struct Copy {
        const PdfFile* file;
        int number;
        const std::vector<int>* map;
    };
    std::vector<Copy> order;
    // Sized once here because `order` keeps pointers to the inner vectors; growing it later would
    // leave them dangling. There is one map per part, so two parts of the same file each get their
    // own copies of shared objects.
    std::vector<std::vector<int>> maps(parts.size());
    std::vector<int> kids;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PdfFile& f = *parts[p].file;
        if (parts[p].first + parts[p].count > f.pages_.size())
            throw std::out_of_range("copy_pages: no such page");
        std::vector<int>& map = maps[p];
        map.assign(f.objects_.size(), 0);
        // A page's /Parent now points to the new tree.
        for (int n : f.tree_nodes_) map[static_cast<std::size_t>(n)] = TREE;
        std::vector<int> stack;
        // Returns the new number of an old object, assigning one on first sight. The number is set
        // before the object's references are followed, so cycles end and shared objects are copied
        // once per part.
        auto reach = [&](int n) {
            f.object(n);
            int& m = map[static_cast<std::size_t>(n)];
            if (m) return m;
            m = next++;
            order.push_back({&f, n, &map});
            stack.push_back(n);
            return m;
        };
        // The part's pages are numbered before anything they use: two different pages in the first
        // part become 4 and 5, and their resources start at 6. A page listed twice keeps one
        // object but appears twice in `kids`.
        for (std::size_t i = 0; i < parts[p].count; ++i)
            kids.push_back(reach(f.pages_[parts[p].first + i]));
        // When this loop ends, every reference of every object in `order` has a nonzero entry in
        // its map, which the writing loop relies on.
        while (!stack.empty()) {
            const int n = stack.back();
            stack.pop_back();
            for (const PdfFile::Ref& r : f.object(n).refs) reach(r.number);
        }
    }

    const PdfFile& first = *parts.front().file;
    const std::string_view head = std::string_view(first.bytes_).substr(0, first.header_end_);
    std::string out;
    std::size_t size = head.size() + 512 + kids.size() * 12;
    for (const Copy& c : order) {
        const PdfFile::Object& o = c.file->object(c.number);
        size += o.end - o.begin + 32;
    }
    // Each cross-reference entry takes exactly 20 bytes, as the format requires. The other amounts
    // are only estimates for the reservation.
    out.reserve(size + static_cast<std::size_t>(next) * 20);
    out.append(head);
    std::vector<std::size_t> offsets(static_cast<std::size_t>(next), 0);
    char num[32];
    auto begin_object = [&](int n) {
        offsets[static_cast<std::size_t>(n)] = out.size();
        out.append(num, static_cast<std::size_t>(std::snprintf(num, sizeof num, "%d 0 obj\n", n)));
    };

    begin_object(CATALOG);
    out += "<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n";
    begin_object(TREE);
    out += "<<\n/Type /Pages\n/Kids [\n";
    for (int k : kids)
        out.append(num, static_cast<std::size_t>(std::snprintf(num, sizeof num, "%d 0 R\n", k)));
    out += "]\n/Count " + std::to_string(kids.size()) + "\n>>\nendobj\n";
    // The document information holds texts and dates only: copied as it is.
    const bool info = first.info_ > 0 && first.object(first.info_).refs.empty();
    if (info) {
        const PdfFile::Object& o = first.object(first.info_);
        offsets[INFO] = out.size();
        out.append(num, static_cast<std::size_t>(std::snprintf(num, sizeof num, "%d 0 obj", INFO)));
        out.append(first.bytes_, o.begin, o.end - o.begin);
        out += "endobj\n";
    }

    for (const Copy& c : order) {
        const PdfFile::Object& o = c.file->object(c.number);
        const std::string& src = c.file->bytes_;
        offsets[static_cast<std::size_t>((*c.map)[static_cast<std::size_t>(c.number)])] =
            out.size();
        // No line break follows "obj" because the copied body starts right after that word in the
        // source and brings its own spacing.
        out.append(num,
                   static_cast<std::size_t>(std::snprintf(
                       num, sizeof num, "%d 0 obj", (*c.map)[static_cast<std::size_t>(c.number)])));
        std::size_t at = o.begin;
        // The references are in ascending position, so one pass suffices: copy up to the
        // reference, write the new one, jump past the old text. If 7 maps to 9, "/Contents 7 0 R"
        // becomes "/Contents 9 0 R".
        for (const PdfFile::Ref& r : o.refs) {
            out.append(src, at, r.at - at);
            out.append(
                num, static_cast<std::size_t>(std::snprintf(
                         num, sizeof num, "%d 0 R", (*c.map)[static_cast<std::size_t>(r.number)])));
            at = r.at + r.len;
        }
        // The rest holds the tail of the dictionary and any stream, whose bytes and length stay as
        // they were.
        out.append(src, at, o.end - at);
        out += "endobj\n";
    }

    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(next) + "\n0000000000 65535 f \n";
    for (int n = 1; n < next; ++n) {
        const std::size_t off = offsets[static_cast<std::size_t>(n)];
        // Zero means nothing was written under this number, as for 3 without document information;
        // it is listed as free so that the entries stay aligned with their numbers.
        if (off)
            out.append(num, static_cast<std::size_t>(
                                std::snprintf(num, sizeof num, "%010zu 00000 n \n", off)));
        else
            out += "0000000000 65535 f \n";
    }
    // /Size is the highest number plus one, which is `next`, and it matches the count in the
    // table's header.
    out += "trailer\n<<\n/Size " + std::to_string(next) + "\n";
    if (info) out += "/Info 3 0 R\n";
    out += "/Root 1 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace quorvi
