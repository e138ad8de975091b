// A mapped list's source read as rows, whether a workbook sheet or a delimited text file, and
// the first rows of it the mapping dialog shows.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "import/cell_text.h"
#include "import/mapped_columns.h"
#include "import/mapped_reader.h"

namespace quorvi {

namespace {

using xlsx::CellKind;
using xlsx::CellView;

// Columns looked at in the rows the mapping dialog shows.
constexpr std::int64_t MAX_SAMPLE_COLS = 512;

// A record of a text file as a spreadsheet row: every field a text, an empty one no value. A
// file in a single-byte encoding is split as it is, and a field decoded when it is asked for.
class CsvRow final : public xlsx::RowView {
public:
    explicit CsvRow(csv::Encoding enc) : decode_(csv::single_byte(enc)), enc_(enc) {}
    void set(std::int64_t number, const std::vector<std::string_view>& fields) {
        number_ = number;
        fields_ = &fields;
        if (decode_ && decoded_.size() < fields.size()) decoded_.resize(fields.size());
    }
    std::int64_t number() const override { return number_; }
    CellView cell(std::int64_t col) const override {
        CellView v;
        if (col < 1 || static_cast<std::size_t>(col) > fields_->size()) return v;
        const auto i = static_cast<std::size_t>(col - 1);
        std::string_view f = (*fields_)[i];
        if (f.empty()) return v;
        if (decode_ && std::any_of(f.begin(), f.end(), [](char ch) {
                return static_cast<unsigned char>(ch) >= 0x80;
            })) {
            decoded_[i] = csv::decode(f, enc_);
            f = decoded_[i];
        }
        v.kind = CellKind::Text;
        v.text = f;
        return v;
    }
    std::size_t size() const { return fields_->size(); }

private:
    bool decode_;
    csv::Encoding enc_;
    std::int64_t number_ = 0;
    const std::vector<std::string_view>* fields_ = nullptr;
    mutable std::vector<std::string> decoded_;  // a decoded field, valid during the row
};

bool is_workbook(const std::string& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in.gcount() == 4 && std::string_view(magic, 4) == std::string_view("PK\x03\x04", 4);
}

csv::Format format_of(const MapeoImportacion& m, std::string_view bytes) {
    csv::Format f = csv::sniff(bytes);
    csv::Encoding enc;
    if (!m.codificacion.empty() && csv::encoding_from_name(m.codificacion, enc)) f.encoding = enc;
    if (m.separador.size() == 1) f.delimiter = m.separador[0];
    return f;
}

}  // namespace

bool mapped::read_source(const std::string& path, const MapeoImportacion& m, std::string& where,
                         const mapped::SourceRow& on_row) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec))
        throw std::runtime_error("No es un archivo: " + path);
    if (is_workbook(path)) {
        bool first = true, found = false;
        const bool done = xlsx::read_rows(
            path,
            [&](const std::string& name) {
                const bool take = m.hoja.empty() ? first : name == m.hoja;
                first = false;
                if (take && !found) {
                    found = true;
                    where = name;
                    return true;
                }
                return false;
            },
            [&](const std::string&, const xlsx::RowView& row) { return on_row(row); });
        if (!found) throw std::runtime_error("El libro no tiene la hoja " + m.hoja);
        return done;
    }
    where = std::filesystem::path(path).filename().string();
    const csv::FileBytes bytes = csv::read_bytes(path);
    const csv::Format f = format_of(m, bytes.view());
    // UTF-8 is read in place, a single-byte encoding split first and decoded field by field;
    // anything else decoded whole.
    std::string decoded;
    std::string_view text = bytes.view();
    if (f.encoding == csv::Encoding::Utf8 && csv::valid_utf8(text)) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    } else if (!csv::single_byte(f.encoding)) {
        decoded = csv::decode(text, f.encoding);
        text = decoded;
    }
    CsvRow row(f.encoding);
    return csv::parse(text, f.delimiter,
                      [&](std::int64_t n, const std::vector<std::string_view>& fields) {
                          for (std::string_view fv : fields)
                              if (!fv.empty()) {
                                  row.set(n, fields);
                                  return on_row(row);
                              }
                          return true;  // a record without a value is no row of the sheet
                      });
}

// --- Examining a file ----------------------------------------------------------------------------

ArchivoLista examinar_lista(const std::string& path) {
    ArchivoLista a;
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec))
        throw std::runtime_error("No es un archivo: " + path);
    if (is_workbook(path)) {
        xlsx::read_rows(
            path,
            [&](const std::string& name) {
                a.hojas.push_back(name);
                return false;
            },
            [](const std::string&, const xlsx::RowView&) { return true; });
        return a;
    }
    a.es_csv = true;
    a.formato = csv::sniff(csv::read_file(path));
    return a;
}

std::vector<std::vector<std::string>> primeras_filas(const std::string& path,
                                                     const MapeoImportacion& m,
                                                     std::size_t max_rows) {
    std::vector<std::vector<std::string>> out;
    std::string where;
    mapped::read_source(path, m, where, [&](const xlsx::RowView& row) {
        const auto n = static_cast<std::size_t>(row.number());
        if (n > max_rows) return false;
        if (out.size() < n) out.resize(n);
        std::vector<std::string>& texts = out[n - 1];
        const auto* csv_row = dynamic_cast<const CsvRow*>(&row);
        const std::int64_t cols =
            csv_row ? static_cast<std::int64_t>(csv_row->size()) : MAX_SAMPLE_COLS;
        for (std::int64_t c = 1; c <= cols; ++c) texts.push_back(cell_text(row.cell(c)));
        while (!texts.empty() && texts.back().empty()) texts.pop_back();
        return true;
    });
    return out;
}

}  // namespace quorvi
