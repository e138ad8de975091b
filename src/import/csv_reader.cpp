#include "import/csv_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quorvi::csv {

namespace {

// Windows-1252 in 0x80-0x9F; the five bytes it leaves undefined keep their ISO-8859-1 meaning.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t REPLACEMENT = 0xFFFD;

void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((b(k) & 0xC0) != 0x80) return 0;
    return len;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view BOM_UTF8 = "\xEF\xBB\xBF";
constexpr std::string_view BOM_UTF16LE = "\xFF\xFE";
constexpr std::string_view BOM_UTF16BE = "\xFE\xFF";

std::string decode_utf16(std::string_view bytes, bool little) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? (char32_t{b} << 8 | a) : (char32_t{a} << 8 | b);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 < bytes.size()) {
                const char32_t v = unit(i + 2);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            u = REPLACEMENT;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = REPLACEMENT;
        }
        put_utf8(out, u);
    }
    if (i < bytes.size()) put_utf8(out, REPLACEMENT);  // an odd byte at the end
    return out;
}

// The first records of the text, for sniffing: at most this many, from at most this many bytes.
constexpr std::size_t SNIFF_RECORDS = 50;
constexpr std::size_t SNIFF_BYTES = 64 * 1024;

// How consistently a delimiter splits the sample: the number of records that have the most
// common field count, when that count is two or more; 0 otherwise.
std::size_t consistency(std::string_view sample, bool cut, char delimiter) {
    std::vector<std::size_t> counts;
    parse(sample, delimiter, [&](std::int64_t, const std::vector<std::string_view>& fields) {
        if (!(fields.size() == 1 && fields[0].empty())) counts.push_back(fields.size());
        return counts.size() < SNIFF_RECORDS;
    });
    // A sample cut short ends in a record that may be cut too.
    if (cut && counts.size() > 1 && counts.size() < SNIFF_RECORDS) counts.pop_back();
    std::map<std::size_t, std::size_t> freq;
    for (std::size_t c : counts) ++freq[c];
    std::size_t best = 0;
    for (const auto& [fields, n] : freq)
        if (fields >= 2) best = std::max(best, n);
    return best;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Runs of ASCII, the bulk of every file, eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t w = 0;
            for (int k = 0; k < 8; ++k)
                w |= std::uint64_t{static_cast<unsigned char>(bytes[i + k])} << (8 * k);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= bytes.size()) break;
        const std::size_t len = utf8_sequence(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

Encoding sniff_encoding(std::string_view bytes) {
    if (starts_with(bytes, BOM_UTF8)) return Encoding::Utf8;
    if (starts_with(bytes, BOM_UTF16LE)) return Encoding::Utf16LE;
    if (starts_with(bytes, BOM_UTF16BE)) return Encoding::Utf16BE;
    return valid_utf8(bytes) ? Encoding::Utf8 : Encoding::Windows1252;
}

std::string decode(std::string_view bytes, Encoding enc) {
    std::string out;
    switch (enc) {
        case Encoding::Utf8: {
            if (starts_with(bytes, BOM_UTF8)) bytes.remove_prefix(BOM_UTF8.size());
            if (valid_utf8(bytes)) return std::string(bytes);
            out.reserve(bytes.size());
            for (std::size_t i = 0; i < bytes.size();) {
                const std::size_t len = utf8_sequence(bytes, i);
                if (len == 0) {
                    put_utf8(out, REPLACEMENT);
                    ++i;
                } else {
                    out.append(bytes.substr(i, len));
                    i += len;
                }
            }
            return out;
        }
        case Encoding::Windows1252:
        case Encoding::Latin1: {
            const auto code_point = [enc](unsigned char c) -> char32_t {
                return c >= 0x80 && c < 0xA0 && enc == Encoding::Windows1252 ? CP1252_HIGH[c - 0x80]
                                                                             : c;
            };
            // Sized first: the text is written in place, a byte at a time.
            std::size_t size = 0;
            for (char ch : bytes) {
                const char32_t cp = code_point(static_cast<unsigned char>(ch));
                size += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
            }
            out.resize(size);
            char* p = out.data();
            for (char ch : bytes) {
                const char32_t cp = code_point(static_cast<unsigned char>(ch));
                if (cp < 0x80) {
                    *p++ = static_cast<char>(cp);
                } else if (cp < 0x800) {
                    *p++ = static_cast<char>(0xC0 | (cp >> 6));
                    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    *p++ = static_cast<char>(0xE0 | (cp >> 12));
                    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
                }
            }
            return out;
        }
        case Encoding::Utf16LE:
            if (starts_with(bytes, BOM_UTF16LE)) bytes.remove_prefix(2);
            return decode_utf16(bytes, true);
        case Encoding::Utf16BE:
            if (starts_with(bytes, BOM_UTF16BE)) bytes.remove_prefix(2);
            return decode_utf16(bytes, false);
    }
    return out;
}

char sniff_delimiter(std::string_view text) {
    const bool cut = text.size() > SNIFF_BYTES;
    const std::string_view sample = text.substr(0, SNIFF_BYTES);
    char best = DELIMITERS[0];
    std::size_t best_score = 0;
    for (char d : DELIMITERS) {
        const std::size_t score = consistency(sample, cut, d);
        if (score > best_score) {
            best = d;
            best_score = score;
        }
    }
    return best;
}

Format sniff(std::string_view bytes) {
    Format f;
    f.encoding = sniff_encoding(bytes);
    // The sample is decoded alone: a cut UTF-8 sequence at its end costs nothing.
    f.delimiter = sniff_delimiter(decode(bytes.substr(0, SNIFF_BYTES * 2), f.encoding));
    return f;
}

bool parse(std::string_view t, char d, const RecordHandler& on_record) {
    struct Span {
        std::size_t off, len;
        bool in_buf;  // unquoted into buf; otherwise a piece of the text
    };
    std::vector<Span> spans;
    std::vector<std::string_view> fields;
    std::string buf;
    const std::size_t n = t.size();
    const auto field_end = [&](std::size_t from) {
        while (from < n && t[from] != d && t[from] != '\n' && t[from] != '\r') ++from;
        return from;
    };
    std::int64_t number = 0;
    std::size_t i = 0;
    while (i < n) {
        spans.clear();
        buf.clear();
        for (;;) {
            if (i < n && t[i] == '"') {
                const std::size_t start = buf.size();
                ++i;
                for (;;) {
                    const std::size_t q = t.find('"', i);
                    if (q == std::string_view::npos) {
                        buf.append(t.substr(i));
                        i = n;
                        break;
                    }
                    buf.append(t.substr(i, q - i));
                    if (q + 1 < n && t[q + 1] == '"') {
                        buf.push_back('"');
                        i = q + 2;
                        continue;
                    }
                    i = q + 1;
                    break;
                }
                const std::size_t e = field_end(i);
                buf.append(t.substr(i, e - i));
                i = e;
                spans.push_back({start, buf.size() - start, true});
            } else {
                const std::size_t e = field_end(i);
                spans.push_back({i, e - i, false});
                i = e;
            }
            if (i < n && t[i] == d) {
                ++i;
                continue;
            }
            break;
        }
        // The field loop stopped at a line end or at the end of the text.
        if (i < n && t[i] == '\r') {
            ++i;
            if (i < n && t[i] == '\n') ++i;
        } else if (i < n) {
            ++i;  // '\n'
        }
        fields.clear();
        for (const Span& s : spans)
            fields.push_back(s.in_buf ? std::string_view(buf).substr(s.off, s.len)
                                      : t.substr(s.off, s.len));
        if (!on_record(++number, fields)) return false;
    }
    return true;
}

FileBytes read_bytes(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p(path);
    if (!std::filesystem::is_regular_file(p, ec))
        throw std::runtime_error("No es un archivo: " + path);
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("No se pudo abrir el archivo: " + path);
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("No se pudo leer el archivo: " + path);
    FileBytes out;
    out.size = static_cast<std::size_t>(size);
    out.data = std::make_unique_for_overwrite<char[]>(out.size);
    in.seekg(0);
    if (!in.read(out.data.get(), size))
        throw std::runtime_error("No se pudo leer el archivo: " + path);
    return out;
}

std::string read_file(const std::string& path) { return std::string(read_bytes(path).view()); }

const char* encoding_name(Encoding enc) {
    switch (enc) {
        case Encoding::Utf8:
            return "UTF-8";
        case Encoding::Windows1252:
            return "Windows-1252";
        case Encoding::Latin1:
            return "ISO-8859-1";
        case Encoding::Utf16LE:
            return "UTF-16LE";
        case Encoding::Utf16BE:
            return "UTF-16BE";
    }
    return "UTF-8";
}

bool encoding_from_name(std::string_view name, Encoding& out) {
    for (Encoding e : {Encoding::Utf8, Encoding::Windows1252, Encoding::Latin1, Encoding::Utf16LE,
                       Encoding::Utf16BE})
        if (name == encoding_name(e)) {
            out = e;
            return true;
        }
    return false;
}

const char* delimiter_name(char delimiter) {
    switch (delimiter) {
        case ';':
            return "punto y coma";
        case ',':
            return "coma";
        case '\t':
            return "tabulador";
        case '|':
            return "barra";
    }
    return "";
}

}  // namespace quorvi::csv
