#include "import/workbook_checks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "rules/rules.h"
#include "xlsx/row_stream.h"

namespace quorvi {

bool es_libro_xls(const std::string& path) {
    char head[8] = {};
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    in.read(head, sizeof head);
    const auto got = in.gcount();
    // The compound document that holds an .xls workbook.
    static const unsigned char OLE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (got == 8 && std::equal(head, head + 8, OLE, [](char c, unsigned char o) {
            return static_cast<unsigned char>(c) == o;
        }))
        return true;
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool zip = got >= 2 && head[0] == 'P' && head[1] == 'K';
    return ext == ".xls" && !zip;
}

bool tiene_hojas_con_fecha(const std::string& path) {
    bool found = false;
    std::string day, month, year;
    xlsx::read_rows(
        path,
        [&](const std::string& sheet) {
            found = found || sheet_date(trim(sheet), day, month, year);
            return false;  // no sheet's rows are read
        },
        [](const std::string&, const xlsx::RowView&) { return true; });
    return found;
}

// Taking digits greedily finds what backtracking would: after the first digit comes either a second
// one or the "-", so giving a digit back can never let the "-" match.
bool sheet_date(std::string_view s, std::string& day, std::string& month, std::string& year) {
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    std::size_t i = 0;
    auto number = [&](std::size_t min, std::size_t max, std::string& out) {
        std::size_t start = i;
        while (i < s.size() && i - start < max && digit(s[i])) ++i;
        if (i - start < min) return false;
        out.assign(s.substr(start, i - start));
        return true;
    };
    auto dash = [&] {
        if (i < s.size() && s[i] == '-') {
            ++i;
            return true;
        }
        return false;
    };
    return number(1, 2, day) && dash() && number(1, 2, month) && dash() && number(4, 4, year);
}

}  // namespace quorvi
