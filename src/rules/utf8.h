#pragma once
// UTF-8 decoding and encoding for the places that walk bytes themselves (the XML reader, the
// declaration's ISO-8859-1 writer). Well-formed means what the Unicode standard allows: no
// overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvi::utf8 {

// Decodes the sequence at the start of `s`: its length in bytes (1 to 4) with its code point in
// `cp`; 0 when the bytes are not well-formed UTF-8 (or `s` is empty); -1 when they may start a
// sequence that `s` cuts off.
inline int decode(std::string_view s, std::uint32_t& cp) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0Fu;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07u;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if (static_cast<std::size_t>(i) >= s.size()) return -1;
        const unsigned char n = b(static_cast<std::size_t>(i));
        if (i == 1 ? (n < lo || n > hi) : (n < 0x80 || n > 0xBF)) return 0;
        cp = (cp << 6) | (n & 0x3Fu);
    }
    return len;
}

// The length of the sequence at the start of `s`, as decode gives it.
inline int sequence_length(std::string_view s) {
    std::uint32_t cp = 0;
    return decode(s, cp);
}

// Writes the UTF-8 bytes of the code point at `out` (room for 4); returns one past the last.
inline char* encode(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

inline void append(std::string& out, std::uint32_t cp) {
    char buf[4];
    out.append(buf, encode(buf, cp));
}

// The number of characters of a UTF-8 text: its bytes that do not continue a sequence.
inline std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    return n;
}

}  // namespace quorvi::utf8
