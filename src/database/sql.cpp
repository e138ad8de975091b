#include "database/sql.h"

namespace quorvi {

void bind_value(SQLite::Statement& st, int index, const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v))
        st.bind(index, static_cast<int64_t>(*i));
    else if (auto d = std::get_if<double>(&v))
        st.bind(index, *d);
    else if (auto s = std::get_if<std::string>(&v))
        st.bind(index, *s);
    else
        st.bind(index);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string quote_identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string contains_pattern(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

}  // namespace quorvi
