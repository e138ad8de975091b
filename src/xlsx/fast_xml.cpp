#include "xlsx/fast_xml.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "rules/utf8.h"

namespace quorvi::xlsx::detail {
namespace {

// Deeper nesting than this is refused: no workbook part nests more than a handful of levels.
constexpr std::size_t kMaxDepth = 256;

// Character classes by table: the tokenizer asks them for every byte of every tag.
enum : std::uint8_t { kSpace = 1, kNameStart = 2, kNameChar = 4, kPlainText = 8, kPlainValue = 16 };

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t k = 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k |= kSpace;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80)
            k |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= kNameChar;
        // Text that needs no decoding: not a reference, a CR, a ']', a control or non-ASCII byte.
        if (c != '&' && c != '\r' && c != ']' && c < 0x80 && (c >= 0x20 || c == '\t' || c == '\n'))
            k |= kPlainText;
        // Attribute values: the same without the quotes and '<', with ']' and any control byte
        // (a NUL ends the received bytes), which values turn into spaces.
        if (c != '&' && c != '"' && c != '\'' && c != '<' && c >= 0x20 && c < 0x80)
            k |= kPlainValue;
        t[static_cast<std::size_t>(c)] = k;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

bool is_space(unsigned char c) { return kClasses[c] & kSpace; }
bool is_name_start(unsigned char c) { return kClasses[c] & kNameStart; }
bool is_name_char(unsigned char c) { return kClasses[c] & kNameChar; }

// The first byte equal to c in [p, e), or null: a plain loop over the first bytes, where the
// spans between the tags of sheet data are short, then memchr.
char* find_byte(char* p, char* e, char c) {
    char* const quick = e - p > 32 ? p + 32 : e;
    for (; p < quick; ++p)
        if (*p == c) return p;
    return p < e ? static_cast<char*>(std::memchr(p, c, static_cast<std::size_t>(e - p))) : nullptr;
}

bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Length of the well-formed UTF-8 sequence at p, 0 when it is not one, or -1 when it may be one
// but is cut off at end.
int utf8_length(const char* p, const char* end) {
    return utf8::sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)));
}

const char* find(const char* from, const char* to, std::string_view what) {
    if (to - from < static_cast<std::ptrdiff_t>(what.size())) return nullptr;
    const std::string_view hay(from, static_cast<std::size_t>(to - from));
    const std::size_t at = hay.find(what);
    return at == std::string_view::npos ? nullptr : from + at;
}

bool starts_with(const char* p, const char* end, std::string_view what) {
    return end - p >= static_cast<std::ptrdiff_t>(what.size()) &&
           std::memcmp(p, what.data(), what.size()) == 0;
}

}  // namespace

FastXmlParser::FastXmlParser(XmlHandler& handler, std::string part, RawReader* raw)
    : handler_(handler), part_(std::move(part)), raw_(raw) {}

char* FastXmlParser::buffer(std::size_t n) {
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        consumed_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (buf_.size() < end_ + n + 1) buf_.resize(end_ + n + 1);
    return buf_.data() + end_;
}

void FastXmlParser::commit(std::size_t n, bool last) {
    end_ += n;
    buf_[end_] = '\0';
    parse(last);
}

void FastXmlParser::malformed(const char* at, const char* why) const {
    const auto offset = consumed_ + static_cast<std::uint64_t>(at - buf_.data());
    throw std::runtime_error("El archivo .xlsx esta dañado: su XML esta mal formado (" +
                             std::string(why) + ", cerca del byte " + std::to_string(offset) +
                             ") (parte " + part_ + ")");
}

void FastXmlParser::parse(bool last) {
    char* const data = buf_.data();
    if (!started_) {
        if (end_ - begin_ < 3 && !last) return;
        if (starts_with(data + begin_, data + end_, "\xEF\xBB\xBF")) begin_ += 3;
        started_ = true;
    }
    char* const e = data + end_;
    while (begin_ < end_) {
        char* p = data + begin_;
        if (*p != '<') {
            char* lt = find_byte(p, e, '<');
            char* stop = lt ? lt : e;
            if (!lt && !last) {
                // Keep what may continue in the next chunk: a reference, a CR of a CR LF pair,
                // or a UTF-8 sequence cut off.
                for (char* q = stop; q > p && stop - q < 12; --q) {
                    if (q[-1] == ';') break;
                    if (q[-1] == '&') {
                        stop = q - 1;
                        break;
                    }
                }
                if (stop > p && stop[-1] == '\r') --stop;
                for (int held = 0; held < 2 && stop > p && stop[-1] == ']'; ++held) --stop;
                for (char* q = stop; q > p && stop - q < 4; --q) {
                    const auto c = static_cast<unsigned char>(q[-1]);
                    if (c < 0x80) break;
                    if (c >= 0xC0) {
                        if (utf8_length(q - 1, stop) < 0) stop = q - 1;
                        break;
                    }
                }
            }
            if (stop > p) {
                text(p, stop);
                decl_allowed_ = false;
            }
            begin_ = static_cast<std::size_t>(stop - data);
            if (!lt) break;
            continue;
        }
        if (raw_ && depth_ > 0 && depth_ + kRawDepth <= kMaxDepth) {
            const std::ptrdiff_t n = raw_->read(p, e, last);
            if (n < 0) break;
            if (n > 0) {
                begin_ += static_cast<std::size_t>(n);
                continue;
            }
        }
        if (markup(last) == Step::NeedMore) break;
        decl_allowed_ = false;
    }
    if (last) {
        if (begin_ != end_) malformed(data + begin_, "el documento termina a medias");
        if (!root_seen_ || depth_ != 0) malformed(data + end_, "el documento termina a medias");
    }
}

FastXmlParser::Step FastXmlParser::markup(bool last) {
    char* const data = buf_.data();
    char* const p = data + begin_;
    char* const e = data + end_;
    auto need = [&]() {
        if (last) malformed(p, "el documento termina a medias");
        return Step::NeedMore;
    };
    if (e - p < 2) return need();
    switch (p[1]) {
        case '/':
            return end_tag(last);
        case '?': {
            const char* close = find(p + 2, e, "?>");
            if (!close) return need();
            // The XML declaration may only open the document.
            const std::string_view target(p + 2, static_cast<std::size_t>(close - p - 2));
            const std::size_t target_end = std::min(target.find_first_of(" \t\r\n"), target.size());
            std::string lower(target.substr(0, target_end));
            for (char& ch : lower)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            if (lower.empty() || (lower == "xml" && !decl_allowed_))
                malformed(p, "instruccion de proceso no valida");
            begin_ = static_cast<std::size_t>(close + 2 - data);
            decl_allowed_ = false;
            return Step::Done;
        }
        case '!': {
            if (starts_with(p, e, "<!--")) {
                const char* close = find(p + 4, e, "-->");
                if (!close) return need();
                if (find(p + 4, close, "--") || (close > p + 4 && close[-1] == '-'))
                    malformed(p, "comentario no valido");
                begin_ = static_cast<std::size_t>(close + 3 - data);
                decl_allowed_ = false;
                return Step::Done;
            }
            if (starts_with(p, e, "<![CDATA[")) {
                if (depth_ == 0) malformed(p, "texto fuera del elemento raiz");
                char* from = p + 9;
                char* close = const_cast<char*>(find(from, e, "]]>"));
                if (!close) return need();
                begin_ = static_cast<std::size_t>(close + 3 - data);
                // Inside CDATA '&' is plain text: check the UTF-8 and line ends only.
                char* w = from;
                for (char* r = from; r < close;) {
                    const auto c = static_cast<unsigned char>(*r);
                    if (c == '\r') {
                        *w++ = '\n';
                        ++r;
                        if (r < close && *r == '\n') ++r;
                    } else if (c < 0x20 && c != '\t' && c != '\n') {
                        malformed(r, "caracter de control");
                    } else if (c < 0x80) {
                        *w++ = *r++;
                    } else {
                        const int len = utf8_length(r, close);
                        if (len <= 0) malformed(r, "UTF-8 no valido");
                        std::memmove(w, r, static_cast<std::size_t>(len));
                        w += len;
                        r += len;
                    }
                }
                if (w > from) handler_.text(from, static_cast<int>(w - from));
                return Step::Done;
            }
            if (starts_with(p, e, "<!DOCTYPE"))
                throw std::runtime_error("El archivo .xlsx no es valido: la parte " + part_ +
                                         " declara un DTD, que no se admite por seguridad");
            if (e - p < 9) return need();
            malformed(p, "declaracion no valida");
        }
        default:
            return start_tag(last);
    }
}

FastXmlParser::Step FastXmlParser::start_tag(bool last) {
    char* const data = buf_.data();
    char* const e = data + end_;
    char* p = data + begin_ + 1;
    auto need = [&]() {
        if (last) malformed(data + begin_, "el documento termina a medias");
        return Step::NeedMore;
    };
    char* const name = p;
    if (!is_name_start(static_cast<unsigned char>(*p)))
        malformed(p, "nombre de elemento no valido");
    while (is_name_char(static_cast<unsigned char>(*p))) ++p;
    if (p >= e) return need();
    char* const name_end = p;

    std::size_t count = 0;  // attributes found
    bool self_closing = false;
    // The loops rely on the NUL after the received bytes: it is neither a space nor a name byte.
    for (;;) {
        bool spaced = false;
        while (is_space(static_cast<unsigned char>(*p))) {
            ++p;
            spaced = true;
        }
        if (p >= e) return need();
        if (*p == '>') break;
        if (*p == '/') {
            if (p + 1 >= e) return need();
            if (p[1] != '>') malformed(p, "etiqueta no valida");
            self_closing = true;
            ++p;
            break;
        }
        if (!spaced || !is_name_start(static_cast<unsigned char>(*p)))
            malformed(p, "atributo no valido");
        char* const att = p;
        while (is_name_char(static_cast<unsigned char>(*p))) ++p;
        char* const att_end = p;
        while (is_space(static_cast<unsigned char>(*p))) ++p;
        if (p >= e) return need();
        if (*p != '=') malformed(p, "atributo sin valor");
        ++p;
        while (is_space(static_cast<unsigned char>(*p))) ++p;
        if (p >= e) return need();
        const char quote = *p;
        if (quote != '"' && quote != '\'') malformed(p, "valor de atributo sin comillas");
        char* const value = ++p;
        char* close = value;
        bool lt = false, decode = false;
        for (;;) {
            while (kClasses[static_cast<unsigned char>(*close)] & kPlainValue) ++close;
            if (close >= e || *close == quote) break;
            if (*close == '<')
                lt = true;
            else if (*close != '"' && *close != '\'')
                decode = true;  // a reference, a control or a non-ASCII byte
            ++close;
        }
        if (close >= e) return need();
        if (lt) malformed(value, "'<' en un valor de atributo");
        const auto att_len = static_cast<std::size_t>(att_end - att);
        for (std::size_t i = 0; i < count; ++i) {
            const Attribute& a = found_[i];
            if (static_cast<std::size_t>(a.name_end - a.name) == att_len &&
                std::memcmp(a.name, att, att_len) == 0)
                malformed(att, "atributo repetido");
        }
        if (count == found_.size()) found_.resize(count + 4);
        found_[count++] = Attribute{att, att_end, value, close, decode};
        p = close + 1;
    }
    // The tag is complete: from here on it may be rewritten in place.
    if (root_closed_ || (depth_ == 0 && root_seen_)) malformed(name, "hay mas de un elemento raiz");
    if (depth_ >= kMaxDepth) malformed(name, "anidamiento demasiado profundo");
    root_seen_ = true;
    begin_ = static_cast<std::size_t>(p + 1 - data);
    const auto name_len = static_cast<std::size_t>(name_end - name);
    *name_end = '\0';
    if (atts_.size() < 2 * count + 1) atts_.resize(2 * count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const Attribute& a = found_[i];
        *a.name_end = '\0';
        char* const value_end = a.decode ? decode(a.value, a.value_end, true) : a.value_end;
        *value_end = '\0';
        atts_[2 * i] = a.name;
        atts_[2 * i + 1] = a.value;
    }
    atts_[2 * count] = nullptr;
    handler_.start(name, atts_.data());
    if (self_closing) {
        handler_.end(name);
        if (depth_ == 0) root_closed_ = true;
        return Step::Done;
    }
    if (stack_.size() <= depth_) stack_.emplace_back();
    stack_[depth_].assign(name, name_len);
    ++depth_;
    return Step::Done;
}

FastXmlParser::Step FastXmlParser::end_tag(bool last) {
    char* const data = buf_.data();
    char* const e = data + end_;
    char* p = data + begin_ + 2;
    char* gt = find_byte(p, e, '>');
    if (!gt) {
        if (last) malformed(data + begin_, "el documento termina a medias");
        return Step::NeedMore;
    }
    char* const name = p;
    while (p < gt && is_name_char(static_cast<unsigned char>(*p))) ++p;
    char* const name_end = p;
    while (p < gt && is_space(static_cast<unsigned char>(*p))) ++p;
    if (p != gt || name_end == name) malformed(name, "etiqueta de cierre no valida");
    if (depth_ == 0) malformed(name, "cierre sin apertura");
    if (std::string_view(stack_[depth_ - 1]) !=
        std::string_view(name, static_cast<std::size_t>(name_end - name)))
        malformed(name, "etiquetas que no coinciden");
    *name_end = '\0';
    --depth_;
    begin_ = static_cast<std::size_t>(gt + 1 - data);
    handler_.end(name);
    if (depth_ == 0) root_closed_ = true;
    return Step::Done;
}

void FastXmlParser::text(char* from, char* to) {
    if (depth_ == 0) {
        for (char* q = from; q < to; ++q)
            if (!is_space(static_cast<unsigned char>(*q)))
                malformed(q, "texto fuera del elemento raiz");
        return;
    }
    for (char* q = from; q < to; ++q) {
        if (!(kClasses[static_cast<unsigned char>(*q)] & kPlainText)) {
            to = decode(from, to, false);
            break;
        }
    }
    if (to > from) handler_.text(from, static_cast<int>(to - from));
}

char* FastXmlParser::decode(char* from, char* to, bool attribute) {
    char* w = from;
    char* r = from;
    while (r < to) {
        const auto c = static_cast<unsigned char>(*r);
        if (c == '&') {
            const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(to - r), 12);
            auto* semi = static_cast<char*>(std::memchr(r, ';', room));
            if (!semi) malformed(r, "referencia no valida");
            const std::string_view ref(r + 1, static_cast<std::size_t>(semi - r - 1));
            std::uint32_t cp = 0;
            switch (decode_reference(ref, cp)) {
                case Reference::Ok:
                    break;
                case Reference::Malformed:
                    malformed(r, "referencia no valida");
                case Reference::NotXmlChar:
                    malformed(r, "referencia a un caracter no valido");
                case Reference::Undefined:
                    malformed(r, "entidad no definida");
            }
            w = utf8::encode(w, cp);
            r = semi + 1;
        } else if (c == '\r') {
            *w++ = attribute ? ' ' : '\n';
            ++r;
            if (r < to && *r == '\n') ++r;
        } else if (c < 0x20) {
            if (c != '\t' && c != '\n') malformed(r, "caracter de control");
            *w++ = attribute ? ' ' : static_cast<char>(c);
            ++r;
        } else if (c < 0x80) {
            if (c == ']' && !attribute && to - r >= 3 && r[1] == ']' && r[2] == '>')
                malformed(r, "']]>' fuera de una seccion CDATA");
            *w++ = *r++;
        } else {
            const int len = utf8_length(r, to);
            if (len <= 0) malformed(r, "UTF-8 no valido");
            std::memmove(w, r, static_cast<std::size_t>(len));
            w += len;
            r += len;
        }
    }
    return w;
}

Reference decode_reference(std::string_view ref, std::uint32_t& cp) {
    cp = 0;
    if (ref == "lt") {
        cp = '<';
    } else if (ref == "gt") {
        cp = '>';
    } else if (ref == "amp") {
        cp = '&';
    } else if (ref == "quot") {
        cp = '"';
    } else if (ref == "apos") {
        cp = '\'';
    } else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7) return Reference::Malformed;
        for (char d : digits) {
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                return Reference::Malformed;
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        if (!is_xml_char(cp)) return Reference::NotXmlChar;
    } else {
        return Reference::Undefined;
    }
    return Reference::Ok;
}

bool is_utf8_document(const char* data, std::size_t n) {
    const auto* u = reinterpret_cast<const unsigned char*>(data);
    if (n >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE))) return false;
    if (n >= 2 && (u[0] == 0 || u[1] == 0)) return false;  // UTF-16 or UTF-32 without a mark
    std::size_t i = n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? 3 : 0;
    const std::string_view doc(data + i, n - i);
    if (doc.substr(0, 5) != "<?xml") return true;
    const std::string_view decl = doc.substr(0, doc.find("?>"));
    const std::size_t enc = decl.find("encoding");
    if (enc == std::string_view::npos) return true;
    std::size_t p = enc + 8;
    while (p < decl.size() && is_space(static_cast<unsigned char>(decl[p]))) ++p;
    if (p >= decl.size() || decl[p] != '=') return false;
    ++p;
    while (p < decl.size() && is_space(static_cast<unsigned char>(decl[p]))) ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return false;
    const std::size_t close = decl.find(decl[p], p + 1);
    if (close == std::string_view::npos) return false;
    std::string name(decl.substr(p + 1, close - p - 1));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
}

}  // namespace quorvi::xlsx::detail
