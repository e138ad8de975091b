#pragma once
// The reader of one worksheet part: turns the cells of its sheetData into compact entries handed
// to a CellSink, typed by their t attribute and, for numbers, by whether their style is a date.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/archive.h"
#include "xlsx/cell_store.h"

namespace quorvi::xlsx::detail {

class SheetParser final : public XmlHandler {
public:
    // `shared`: the workbook's shared strings; `dates`: per cell format (the s attribute of a
    // cell), whether its number format is a date or time.
    // `name`: the sheet's name, for messages.
    SheetParser(CellSink& sheet, const std::string& name, const TextPool& shared,
                const std::vector<std::uint8_t>& dates, bool date1904)
        : sheet_(sheet), name_(name), shared_(shared), dates_(dates), date1904_(date1904) {}

    void start(const char* name, const char** atts) override;
    void end(const char* name) override;
    void text(const char* s, int len) override {
        if (collecting_) buf_.append(s, static_cast<std::size_t>(len));
    }

private:
    friend class SheetScanner;

    enum class CellType : std::uint8_t { Number, Shared, FormulaText, Inline, Logical, Error, Iso };

    [[noreturn]] void invalid(const std::string& why) const;
    std::string here() const;
    // Attribute values as given; a view with a null data() is an absent attribute.
    void start_row(std::string_view r);
    void start_cell(std::string_view ref, std::string_view type, std::string_view style);
    void end_cell();
    void own_text(StoredCell& c);

    CellSink& sheet_;
    const std::string& name_;
    const TextPool& shared_;
    const std::vector<std::uint8_t>& dates_;
    bool date1904_;

    bool in_data_ = false, in_cell_ = false, in_inline_ = false, collecting_ = false;
    bool has_value_ = false, has_inline_ = false, date_style_ = false;
    int in_phonetic_ = 0;
    int data_depth_ = 0;  // open elements inside sheetData
    CellType type_ = CellType::Number;
    std::uint32_t row_ = 0, col_ = 0;
    std::string buf_;
};

}  // namespace quorvi::xlsx::detail
