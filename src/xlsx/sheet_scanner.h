#pragma once
// A reader made for the rows of a worksheet's sheetData: it reads a whole row element straight
// from the inflated bytes and gives the sheet parser the cells the tokenizer's events would have
// given it. Only rows made of what it fully knows are read this way (row and cell elements with
// plain attribute values, values, formulas, inline strings with rich runs, references in texts);
// for anything else it reads nothing and the tokenizer reads that row as usual.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/fast_xml.h"
#include "xlsx/sheet_parser.h"

namespace quorvi::xlsx::detail {

class SheetScanner final : public RawReader {
public:
    explicit SheetScanner(SheetParser& parser) : parser_(parser) {}

    std::ptrdiff_t read(const char* p, const char* e, bool last) override;

private:
    struct Cursor;
    struct Attribute {
        std::string_view name, value;
    };
    // The most attributes a tag read here may have.
    static constexpr std::size_t kMaxAttributes = 16;
    // A row read; more bytes needed; a row left to the tokenizer; not a row at all.
    enum class Scan { Row, More, Other, None };

    // A cell of the row being read; its texts point into the received bytes or into text_.
    struct Entry {
        std::string_view ref, type, style;
        std::size_t text_from = 0, text_len = 0;
        bool has_value = false, has_inline = false;
    };

    Scan row(Cursor& c);
    bool cell(Cursor& c);
    bool inline_text(Cursor& c, Entry& entry);
    bool run(Cursor& c, Entry& entry);
    bool text(Cursor& c, bool keep);
    bool end_tag(Cursor& c, std::string_view name);
    void apply();

    SheetParser& parser_;
    std::string_view row_ref_;
    std::vector<Entry> cells_;
    std::string text_;
    int refused_ = 0;  // rows left to the tokenizer
    // The attributes of the tag being read. One array for the scanner rather than one per tag:
    // each tag's are done with before the next is read, and clearing an array per cell took a
    // fifth of the scan.
    Attribute atts_[kMaxAttributes];
};

}  // namespace quorvi::xlsx::detail
