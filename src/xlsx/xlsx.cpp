#include "xlsx/xlsx.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "xlsx/archive.h"
#include "xlsx/cell_store.h"
#include "xlsx/cell_values.h"
#include "xlsx/sheet_parser.h"
#include "xlsx/sheet_scanner.h"
#include "xlsx/workbook_reader.h"

namespace quorvi::xlsx {
namespace detail {
namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// ---- Part names -------------------------------------------------------------------------------

// A relationship target resolved against the folder of the part that names it: relative targets
// ("worksheets/sheet1.xml", "../xl/styles.xml") and absolute ones ("/xl/worksheets/sheet1.xml").
std::string resolve_target(const std::string& base_dir, std::string_view target) {
    std::string decoded;
    decoded.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (c == '%' && i + 2 < target.size() &&
            std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
            decoded +=
                static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += c == '\\' ? '/' : c;
        }
    }
    const std::string full = !decoded.empty() && decoded[0] == '/' ? decoded : base_dir + decoded;
    std::vector<std::string_view> parts;
    std::string_view rest = full;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(seg);
    }
    std::string out;
    for (const auto& seg : parts) {
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

std::string folder_of(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string rels_of(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + file + ".rels";
}

// ---- Relationships ----------------------------------------------------------------------------

struct Relationship {
    std::string id, type, target;
    bool external = false;
};

class RelsParser final : public XmlHandler {
public:
    std::vector<Relationship> rels;

    void start(const char* name, const char** atts) override {
        if (!equals(local_name(name), "Relationship")) return;
        Relationship r;
        if (const char* v = attribute(atts, "Id")) r.id = v;
        if (const char* v = attribute(atts, "Type")) r.type = v;
        if (const char* v = attribute(atts, "Target")) r.target = v;
        if (const char* v = attribute(atts, "TargetMode")) r.external = equals(v, "External");
        rels.push_back(std::move(r));
    }
    void end(const char*) override {}
    void text(const char*, int) override {}

    const Relationship* by_type(std::string_view suffix) const {
        for (const auto& r : rels)
            if (!r.external && ends_with(r.type, suffix)) return &r;
        return nullptr;
    }
    const Relationship* by_id(std::string_view id) const {
        for (const auto& r : rels)
            if (r.id == id) return &r;
        return nullptr;
    }
};

// ---- Workbook part ----------------------------------------------------------------------------

struct SheetEntry {
    std::string name, rel_id;
};

class WorkbookParser final : public XmlHandler {
public:
    bool is_workbook = false;
    bool date1904 = false;
    std::vector<SheetEntry> sheets;

    void start(const char* name, const char** atts) override {
        const char* n = local_name(name);
        if (depth_++ == 0) {
            is_workbook = equals(n, "workbook");
            return;
        }
        if (equals(n, "workbookPr")) {
            if (const char* v = attribute(atts, "date1904"))
                date1904 = equals(v, "1") || equals(v, "true");
        } else if (equals(n, "sheet")) {
            SheetEntry e;
            for (const char** a = atts; *a; a += 2) {
                if (equals(a[0], "name")) {
                    e.name = a[1];
                } else if (equals(local_name(a[0]), "id") && a[0] != local_name(a[0])) {
                    e.rel_id = a[1];  // r:id, whatever the prefix
                }
            }
            sheets.push_back(std::move(e));
        }
    }
    void end(const char*) override { --depth_; }
    void text(const char*, int) override {}

private:
    int depth_ = 0;
};

// ---- Styles -----------------------------------------------------------------------------------

class StylesParser final : public XmlHandler {
public:
    // Per cell format (the s attribute of a cell): whether its number format is a date or time.
    std::vector<std::uint8_t> date_styles() const {
        std::vector<std::uint8_t> out(xf_formats_.size(), 0);
        for (std::size_t i = 0; i < xf_formats_.size(); ++i) {
            const long id = xf_formats_[i];
            const auto custom = custom_.find(id);
            out[i] = custom != custom_.end() ? custom->second : is_builtin_date_format(id);
        }
        return out;
    }

    void start(const char* name, const char** atts) override {
        const char* n = local_name(name);
        if (equals(n, "numFmts")) {
            in_formats_ = true;
        } else if (equals(n, "cellXfs")) {
            in_xfs_ = true;
        } else if (in_formats_ && equals(n, "numFmt")) {
            const char* code = attribute(atts, "formatCode");
            custom_[format_id(attribute(atts, "numFmtId"))] = code && is_date_format_code(code);
        } else if (in_xfs_ && equals(n, "xf")) {
            xf_formats_.push_back(format_id(attribute(atts, "numFmtId")));
        }
    }
    void end(const char* name) override {
        const char* n = local_name(name);
        if (equals(n, "numFmts")) in_formats_ = false;
        if (equals(n, "cellXfs")) in_xfs_ = false;
    }
    void text(const char*, int) override {}

private:
    static long format_id(const char* v) {
        std::uint64_t id = 0;
        if (!v || !parse_uint(trim_ascii(v), id) || id > 1000000) return 0;
        return static_cast<long>(id);
    }

    bool in_formats_ = false, in_xfs_ = false;
    std::unordered_map<long, bool> custom_;
    std::vector<long> xf_formats_;
};

// ---- Shared strings ---------------------------------------------------------------------------

class SharedStringsParser final : public XmlHandler {
public:
    explicit SharedStringsParser(TextPool& pool) : pool_(pool) {}

    void start(const char* name, const char**) override {
        const char* n = local_name(name);
        if (equals(n, "si")) {
            in_item_ = true;
            buf_.clear();
        } else if (equals(n, "rPh")) {
            ++in_phonetic_;
        } else if (in_item_ && in_phonetic_ == 0 && equals(n, "t")) {
            collecting_ = true;
        }
    }
    void end(const char* name) override {
        const char* n = local_name(name);
        if (equals(n, "t")) {
            collecting_ = false;
        } else if (equals(n, "rPh")) {
            if (in_phonetic_ > 0) --in_phonetic_;
        } else if (equals(n, "si")) {
            unescape_ooxml(buf_);
            pool_.add(buf_);
            in_item_ = false;
        }
    }
    void text(const char* s, int len) override {
        if (collecting_) buf_.append(s, static_cast<std::size_t>(len));
    }

private:
    TextPool& pool_;
    std::string buf_;
    bool in_item_ = false, collecting_ = false;
    int in_phonetic_ = 0;
};

}  // namespace

// ---- The workbook -----------------------------------------------------------------------------

struct WorkbookReader::State {
    explicit State(const std::string& path) : zip(path) {}
    Archive zip;
    std::string base;
    WorkbookParser book;
    RelsParser rels;
    std::vector<std::uint8_t> date_styles;
};

WorkbookReader::WorkbookReader(const std::string& path, TextPool& shared)
    : state_(std::make_unique<State>(path)) {
    Archive& zip = state_->zip;
    const std::string not_a_workbook =
        "El archivo no es un libro .xlsx valido (el zip no contiene un libro de Excel)";

    // The package relationships name the workbook part; xl/workbook.xml is the usual place.
    std::string workbook_part = "xl/workbook.xml";
    if (zip.has("_rels/.rels")) {
        RelsParser root;
        zip.parse("_rels/.rels", root);
        if (const Relationship* r = root.by_type("/officeDocument")) {
            const std::string target = resolve_target("", r->target);
            if (zip.has(target)) workbook_part = target;
        }
    }
    if (!zip.has(workbook_part)) fail(not_a_workbook);

    WorkbookParser& book = state_->book;
    zip.parse(workbook_part, book);
    if (!book.is_workbook) fail(not_a_workbook);

    const std::string& base = state_->base = folder_of(workbook_part);
    RelsParser& rels = state_->rels;
    const std::string rels_part = rels_of(workbook_part);
    if (zip.has(rels_part))
        zip.parse(rels_part, rels);
    else if (!book.sheets.empty())
        fail("El archivo .xlsx esta dañado: falta la parte " + rels_part);

    // Shared strings and styles: where the relationships say, else in their usual place; both may
    // be absent from a workbook without texts or formats.
    auto part_of = [&](std::string_view type, const char* usual) -> std::string {
        if (const Relationship* r = rels.by_type(type)) {
            std::string target = resolve_target(base, r->target);
            if (!zip.has(target)) fail("El archivo .xlsx esta dañado: falta la parte " + target);
            return target;
        }
        std::string fallback = base + usual;
        return zip.has(fallback) ? fallback : std::string();
    };
    const std::string strings_part = part_of("/sharedStrings", "sharedStrings.xml");
    if (!strings_part.empty()) {
        SharedStringsParser strings(shared);
        zip.parse(strings_part, strings, true);
    }
    const std::string styles_part = part_of("/styles", "styles.xml");
    if (!styles_part.empty()) {
        StylesParser styles;
        zip.parse(styles_part, styles);
        state_->date_styles = styles.date_styles();
    }
    shared_ = &shared;
}

WorkbookReader::~WorkbookReader() = default;

std::size_t WorkbookReader::sheet_count() const { return state_->book.sheets.size(); }

const std::string& WorkbookReader::sheet_name(std::size_t i) const {
    return state_->book.sheets.at(i).name;
}

bool WorkbookReader::date1904() const { return state_->book.date1904; }

void WorkbookReader::read_sheet(std::size_t i, CellSink& sink, bool scan) {
    const SheetEntry& entry = state_->book.sheets.at(i);
    const Relationship* r = state_->rels.by_id(entry.rel_id);
    if (!r || r->external)
        fail("El archivo .xlsx esta dañado: la hoja '" + entry.name + "' no tiene contenido");
    const std::string part = resolve_target(state_->base, r->target);
    Archive& zip = state_->zip;
    if (!zip.has(part))
        fail("El archivo .xlsx esta dañado: falta la parte " + part + " de la hoja '" + entry.name +
             "'");
    sink.expect(zip.declared_size(part));
    SheetParser parser(sink, entry.name, *shared_, state_->date_styles, date1904());
    std::optional<SheetScanner> scanner;
    if (scan) scanner.emplace(parser);
    zip.parse(part, parser, true, scanner ? &*scanner : nullptr);
    sink.finish();
}

namespace {

class WorkbookStore final : public Workbook {
public:
    std::size_t sheet_count() const override { return sheets_.size(); }
    const Sheet& sheet(std::size_t i) const override {
        if (i >= sheets_.size()) throw std::out_of_range("xlsx::Workbook::sheet: no such sheet");
        return *sheets_[i];
    }

    void load(const std::string& path) {
        WorkbookReader reader(path, shared_);
        for (std::size_t i = 0; i < reader.sheet_count(); ++i) {
            auto sheet =
                std::make_unique<SheetStore>(reader.sheet_name(i), &shared_, reader.date1904());
            reader.read_sheet(i, *sheet);
            sheets_.push_back(std::move(sheet));
        }
    }

private:
    TextPool shared_;
    std::vector<std::unique_ptr<SheetStore>> sheets_;
};

}  // namespace
}  // namespace detail

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
    auto wb = std::make_unique<detail::WorkbookStore>();
    wb->load(path);
    return wb;
}

std::vector<std::string> Workbook::sheet_names() const {
    std::vector<std::string> names;
    names.reserve(sheet_count());
    for (std::size_t i = 0; i < sheet_count(); ++i) names.push_back(sheet(i).name());
    return names;
}

}  // namespace quorvi::xlsx
