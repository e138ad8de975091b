#include "raw_zip.h"

#include <zlib.h>

namespace quorvi::testing {

std::uint32_t crc_of(std::string_view s) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

ZipEntry stored_entry(const std::string& name, const std::string& data) {
    return ZipEntry{name, data, false, crc_of(data), static_cast<std::uint32_t>(data.size())};
}

std::string raw_zip(const std::vector<ZipEntry>& entries) {
    auto put16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    std::string out, central;
    for (const ZipEntry& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const unsigned method = e.deflated ? 8 : 0;
        const auto csize = static_cast<std::uint32_t>(e.data.size());
        const auto name_len = static_cast<unsigned>(e.name.size() & 0xFFFF);
        put32(out, 0x04034b50);
        put16(out, 20);  // version needed
        put16(out, 0);   // flags
        put16(out, method);
        put16(out, 0);     // time
        put16(out, 0x21);  // date: 1980-01-01
        put32(out, e.crc);
        put32(out, csize);
        put32(out, e.size);
        put16(out, name_len);
        put16(out, 0);  // extra field
        out.append(e.name, 0, name_len);
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, 20);  // version made by
        put16(central, 20);  // version needed
        put16(central, 0);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, e.crc);
        put32(central, csize);
        put32(central, e.size);
        put16(central, name_len);
        put16(central, 0);  // extra field
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central.append(e.name, 0, name_len);
    }
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size() & 0xFFFF));
    put16(out, static_cast<unsigned>(entries.size() & 0xFFFF));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

ZipEntry blank_bomb(const std::string& name, const std::string& head, const std::string& tail,
                    std::uint32_t mebibytes, bool honest_size) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto segment = [&](const std::string& in, int flush) {
        std::string out;
        std::vector<char> buf(1 << 16);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    const std::string blanks(1 << 20, ' ');
    const std::string a = segment(head, Z_FULL_FLUSH);
    const std::string b = segment(blanks, Z_FULL_FLUSH);
    const std::string c = segment(tail, Z_FINISH);
    deflateEnd(&z);

    ZipEntry e;
    e.name = name;
    e.deflated = true;
    e.data = a;
    e.data.reserve(a.size() + b.size() * mebibytes + c.size());
    uLong crc = crc_of(head);
    const uLong crc_blanks = crc_of(blanks);
    for (std::uint32_t i = 0; i < mebibytes; ++i) {
        e.data += b;
        crc = crc32_combine(crc, crc_blanks, static_cast<z_off_t>(blanks.size()));
    }
    e.data += c;
    e.crc = static_cast<std::uint32_t>(
        crc32_combine(crc, crc_of(tail), static_cast<z_off_t>(tail.size())));
    const std::uint64_t size = head.size() + std::uint64_t{mebibytes} * blanks.size() + tail.size();
    e.size = honest_size ? static_cast<std::uint32_t>(size) : 4096;
    return e;
}

}  // namespace quorvi::testing
