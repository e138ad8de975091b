#pragma once
// The text of a PDF's pages as pdftotext reads it.

#include <cstdio>
#include <string>
#include <vector>

namespace quorvi::testing {

// One text per page, in page order; pdftotext separates pages with a form feed.
inline std::vector<std::string> pdf_pages(const std::string& path) {
    const std::string cmd = "pdftotext -layout '" + path + "' - 2>/dev/null";
    std::string all;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
        pclose(f);
    }
    std::vector<std::string> pages(1);
    for (char c : all) {
        if (c == '\f')
            pages.emplace_back();
        else
            pages.back() += c;
    }
    if (pages.back().empty()) pages.pop_back();
    return pages;
}

}  // namespace quorvi::testing
