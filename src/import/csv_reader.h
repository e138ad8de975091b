#pragma once
// Delimited text files (.csv, .txt) as spreadsheets and accounting programs write them: the
// character encoding and the delimiter told from the bytes, quoted fields (a quote doubled inside
// one, line breaks inside one), CR LF or LF line ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvi::csv {

// Windows-1252 is what a Spanish Windows writes as "ANSI"; ISO-8859-1 differs from it only in
// 0x80-0x9F. UTF-16 is Excel's "Texto Unicode", always with its byte order mark.
enum class Encoding { Utf8, Windows1252, Latin1, Utf16LE, Utf16BE };

struct Format {
    char delimiter = ';';
    Encoding encoding = Encoding::Utf8;
};

// The delimiters tried, in the order preferred when two fit equally well.
inline constexpr char DELIMITERS[] = {';', ',', '\t', '|'};

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The encoding of a file's bytes: a byte order mark decides; otherwise UTF-8 when the bytes are
// well-formed UTF-8, Windows-1252 when they are not.
Encoding sniff_encoding(std::string_view bytes);

// The text as UTF-8 without its byte order mark. Bytes that do not decode (a broken UTF-8 or
// UTF-16 sequence) become U+FFFD.
std::string decode(std::string_view bytes, Encoding enc);

// The delimiter among DELIMITERS that splits the first records of the (decoded) text most
// consistently into two or more fields; ';' when none does.
char sniff_delimiter(std::string_view text);

// Encoding, then delimiter, of a file's bytes.
Format sniff(std::string_view bytes);

// One record: its number from 1 (the row a spreadsheet shows it in; a record with a line break
// inside a quoted field is still one row) and its fields. The views are valid during the call.
using RecordHandler =
    std::function<bool(std::int64_t number, const std::vector<std::string_view>& fields)>;

// Splits the text into records and hands each out, empty lines included (one empty field); the
// handler returns false to stop. Returns false when the handler stopped it.
//
// A field that starts with '"' is quoted: it runs to the next '"' not doubled, "" inside it
// stands for one '"', and delimiters and line breaks inside it are text. What follows the closing
// quote up to the delimiter is kept as text, and a quote that is never closed runs to the end of
// the text, as spreadsheet programs read such files. A '"' inside an unquoted field is text. A
// line ends at LF, CR LF or CR; a line end after the last record adds no record.
bool parse(std::string_view text, char delimiter, const RecordHandler& on_record);

// The whole file; throws std::runtime_error with a Spanish message when it cannot be read.
std::string read_file(const std::string& path);

// The same, into memory that is not cleared first: a large list is read without touching its
// memory twice.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};
FileBytes read_bytes(const std::string& path);

// Whether every delimiter, quote and line end of the encoding is the ASCII byte itself and every
// other character one byte: the bytes can be split into fields before they are decoded.
inline bool single_byte(Encoding enc) {
    return enc == Encoding::Windows1252 || enc == Encoding::Latin1;
}

// Names shown to the user and kept in saved formats: "UTF-8", "Windows-1252", "ISO-8859-1",
// "UTF-16LE", "UTF-16BE"; "punto y coma", "coma", "tabulador", "barra".
const char* encoding_name(Encoding enc);
bool encoding_from_name(std::string_view name, Encoding& out);
const char* delimiter_name(char delimiter);

}  // namespace quorvi::csv
