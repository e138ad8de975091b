#pragma once
// Pages of PDF files that QPdfWriter wrote, copied into a new PDF: a run of pages of one file
// becomes a file of its own, or the pages of several files become one. Every object a page uses
// (its content stream, resources, embedded fonts with their text maps) is copied byte for byte
// and renumbered; only the catalog, the page tree and the cross-reference table are new. So many
// small documents can be drawn as one, paying once for what Qt does once per document (the font
// subsets above all), and still be handed out one file each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvi {

struct PdfPages;
std::string copy_pages(const std::vector<PdfPages>& parts);

// A PDF read for its objects: a classic cross-reference table, objects numbered with generation 0,
// a page tree under the catalog. That is what QPdfWriter writes; anything else (an
// incremental update, a cross-reference stream) is refused with std::runtime_error.
class PdfFile {
public:
    explicit PdfFile(std::string bytes);

    std::size_t page_count() const { return pages_.size(); }

    // A reference "n 0 R" inside an object's dictionary: where its text is, which object.
    struct Ref {
        std::size_t at, len;
        int number;
    };
    struct Object {
        std::size_t begin = 0;     // just after "n 0 obj"
        std::size_t dict_end = 0;  // where the stream keyword starts, or `end`
        std::size_t end = 0;       // where "endobj" starts
        std::vector<Ref> refs;     // in the part before any stream, in order
        bool present = false;
    };

private:
    friend std::string copy_pages(const std::vector<PdfPages>& parts);

    const Object& object(int number) const;
    void collect_pages(int node, int depth);

    std::string bytes_;
    std::size_t header_end_ = 0;   // the "%PDF-1.x" lines before the first object
    std::vector<Object> objects_;  // by number
    std::vector<int> pages_;       // page objects in order
    std::vector<int> tree_nodes_;  // the page tree's inner nodes
    int info_ = 0;
};

// Pages [first, first + count) of `file`.
struct PdfPages {
    const PdfFile* file;
    std::size_t first, count;
};

// A PDF of the given pages in the given order, with the header and document information of the
// first part's file.
std::string copy_pages(const std::vector<PdfPages>& parts);

}  // namespace quorvi
