#pragma once
// Zips written by hand, byte by byte, for tests and fuzz targets that need what a zip library
// would not write: headers that lie about sizes or checksums, and deflated parts of gigabytes
// built in a few megabytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvi::testing {

// One entry: its bytes as stored (raw deflate when deflated), and the checksum and inflated size
// its headers declare, which may lie.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
};

// The CRC-32 of the bytes, as zip headers store it.
std::uint32_t crc_of(std::string_view s);

// An entry stored as it is, with its true checksum and size.
ZipEntry stored_entry(const std::string& name, const std::string& data);

// The bytes of a zip holding the entries in order: local headers, central directory, end record.
// Names longer than a header can hold are cut to 65,535 bytes.
std::string raw_zip(const std::vector<ZipEntry>& entries);

// A deflated entry that inflates to `head`, then `mebibytes` MiB of blanks, then `tail`. One MiB
// is deflated once, ending on a full flush so that it refers to nothing before it, and its bytes
// are repeated: an entry of gigabytes costs a few megabytes and no time to build. With
// honest_size false the headers declare 4,096 bytes.
ZipEntry blank_bomb(const std::string& name, const std::string& head, const std::string& tail,
                    std::uint32_t mebibytes, bool honest_size);

}  // namespace quorvi::testing
