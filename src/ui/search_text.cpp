#include "ui/search_text.h"

#include <algorithm>

#include "rules/rules.h"

namespace quorvi {

namespace {

bool ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string search_form(std::string_view s) {
    if (ascii(s)) {
        std::string out(s);
        for (char& c : out) c = upper_ascii(c);
        return out;
    }
    // Other texts: decomposed, their combining marks dropped, then upper-cased in full.
    QString d = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))
                    .normalized(QString::NormalizationForm_D);
    d.removeIf([](QChar ch) { return ch.category() == QChar::Mark_NonSpacing; });
    return upper(d.toStdString());
}

QString search_form(const QString& s) {
    return QString::fromStdString(search_form(s.toStdString()));
}

bool search_contains(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (!ascii(text)) return search_form(text).find(needle) != std::string::npos;
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && upper_ascii(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::string rif_form(std::string_view q) {
    std::string out;
    for (char c : q)
        if (c != '-' && c != '.' && c != ' ') out += c;
    return out;
}

}  // namespace quorvi
