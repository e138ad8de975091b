// The mapped reader: a list's rows are first gathered (the cells of the mapped columns only),
// then each amount, rate and date column is judged from all of its values, and only then are the
// rows read into the preview.

#include "import/mapped_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "database/database.h"
#include "import/cell_text.h"
#include "import/mapped_values.h"
#include "rules/concepts.h"
#include "rules/rules.h"
#include "xlsx/row_stream.h"

namespace quorvi {

namespace {

using xlsx::CellKind;
using xlsx::CellView;
using TextId = PreviewStore::TextId;

constexpr double UT_POR_DEFECTO = 43.0;
constexpr std::size_t PROGRESS_EVERY = 1024;
// Columns looked at in the rows the mapping dialog shows.
constexpr std::int64_t MAX_SAMPLE_COLS = 512;

std::size_t idx(CampoMapeo c) { return static_cast<std::size_t>(c); }

// --- Cells as text -------------------------------------------------------------------------------

// An identifier-like cell (RIF, invoice, control, code): a floating number gives the digits of
// its integral part, as a cell formatted without decimals shows it.
std::string number_like_text(const CellView& c) {
    if (c.kind == CellKind::Float && c.text.empty() && std::isfinite(c.number))
        return integral_text(c.number);
    return cell_text(c);
}

// --- Sources -------------------------------------------------------------------------------------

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

using SourceRow = std::function<bool(const xlsx::RowView& row)>;

// Hands each row of the list's source with a value to `on_row`, in order; false when it stopped
// the reading. `where` gets the name skipped rows are reported under: the sheet's or the file's.
bool read_source(const std::string& path, const MapeoImportacion& m, std::string& where,
                 const SourceRow& on_row) {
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

// --- Header words --------------------------------------------------------------------------------

// Upper case without accents, every run of other characters than letters, digits and "%" one
// space, with a space at both ends, so that " WORD " finds whole words.
std::string header_words(std::string_view text) {
    const std::string up = upper(trim(text));
    std::string out = " ";
    for (std::size_t i = 0; i < up.size(); ++i) {
        const auto c = static_cast<unsigned char>(up[i]);
        char put = ' ';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%') {
            put = static_cast<char>(c);
        } else if (c == 0xC3 && i + 1 < up.size()) {
            // Latin-1 letters with accents in UTF-8: C3 80-9F are the capitals.
            static constexpr char BASE[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs";
            const auto d = static_cast<unsigned char>(up[i + 1]);
            if (d >= 0x80 && d <= 0x9F) put = BASE[d - 0x80];
            ++i;
        } else if (c >= 0x80) {
            while (i + 1 < up.size() && (static_cast<unsigned char>(up[i + 1]) & 0xC0) == 0x80) ++i;
        }
        if (put != ' ' || out.back() != ' ') out.push_back(put);
    }
    if (out.back() != ' ') out.push_back(' ');
    return out;
}

struct Keyword {
    CampoMapeo campo;
    const char* words;  // " WORD " or " TWO WORDS "
    int score;
};

constexpr Keyword KEYWORDS[] = {
    {CampoMapeo::Fecha, " FECHA ", 10},
    {CampoMapeo::Fecha, " FEC ", 7},
    {CampoMapeo::Fecha, " DATE ", 8},
    {CampoMapeo::Rif, " RIF ", 10},
    {CampoMapeo::Rif, " CEDULA ", 9},
    {CampoMapeo::Rif, " CI ", 8},
    {CampoMapeo::Rif, " C I ", 8},
    {CampoMapeo::Rif, " IDENTIFICACION ", 7},
    {CampoMapeo::Nombre, " BENEFICIARIO ", 10},
    {CampoMapeo::Nombre, " RAZON SOCIAL ", 10},
    {CampoMapeo::Nombre, " APELLIDOS Y NOMBRES ", 10},
    {CampoMapeo::Nombre, " NOMBRE Y APELLIDO ", 10},
    {CampoMapeo::Nombre, " PROVEEDOR ", 9},
    {CampoMapeo::Nombre, " NOMBRE ", 8},
    {CampoMapeo::Nombre, " NOMBRES ", 8},
    {CampoMapeo::Nombre, " EMPLEADO ", 8},
    {CampoMapeo::Nombre, " TRABAJADOR ", 8},
    {CampoMapeo::Nombre, " PRESTADOR ", 7},
    {CampoMapeo::Nombre, " CLIENTE ", 5},
    {CampoMapeo::Factura, " FACTURA ", 10},
    {CampoMapeo::Factura, " FACT ", 8},
    {CampoMapeo::Factura, " INVOICE ", 8},
    {CampoMapeo::Factura, " DOCUMENTO ", 5},
    {CampoMapeo::Factura, " REFERENCIA ", 4},
    {CampoMapeo::Control, " CONTROL ", 10},
    {CampoMapeo::Monto, " BASE IMPONIBLE ", 10},
    {CampoMapeo::Monto, " MONTO BASE ", 10},
    {CampoMapeo::Monto, " MONTO PAGADO ", 9},
    {CampoMapeo::Monto, " MONTO BRUTO ", 9},
    {CampoMapeo::Monto, " BASE ", 8},
    {CampoMapeo::Monto, " MONTO ", 8},
    {CampoMapeo::Monto, " IMPORTE ", 8},
    {CampoMapeo::Monto, " BRUTO ", 7},
    {CampoMapeo::Monto, " TOTAL ", 6},
    {CampoMapeo::Monto, " SUELDO ", 6},
    {CampoMapeo::Monto, " SALARIO ", 6},
    {CampoMapeo::Monto, " HONORARIOS ", 6},
    {CampoMapeo::Monto, " PAGO ", 4},
    {CampoMapeo::Concepto, " CONCEPTO ", 10},
    {CampoMapeo::Concepto, " CODIGO ", 6},
    {CampoMapeo::Concepto, " COD ", 5},
    {CampoMapeo::Porcentaje, " PORCENTAJE ", 10},
    {CampoMapeo::Porcentaje, " % ", 9},
    {CampoMapeo::Porcentaje, " ALICUOTA ", 8},
    {CampoMapeo::Porcentaje, " PORC ", 8},
    {CampoMapeo::Porcentaje, " TASA ", 7},
};

// Words that keep a header from a field: "Fecha factura" is a date, "RIF proveedor" no name,
// "Monto retenido" and "Monto IVA" no base, "Codigo empleado" no concept.
struct Exclusion {
    CampoMapeo campo;
    const char* words;
};
constexpr Exclusion EXCLUSIONS[] = {
    {CampoMapeo::Rif, " FECHA "},
    {CampoMapeo::Nombre, " RIF "},
    {CampoMapeo::Nombre, " CEDULA "},
    {CampoMapeo::Nombre, " CI "},
    {CampoMapeo::Nombre, " CODIGO "},
    {CampoMapeo::Nombre, " COD "},
    {CampoMapeo::Nombre, " FECHA "},
    {CampoMapeo::Nombre, " NUMERO "},
    {CampoMapeo::Nombre, " NRO "},
    {CampoMapeo::Factura, " FECHA "},
    {CampoMapeo::Factura, " CONTROL "},
    {CampoMapeo::Factura, " MONTO "},
    {CampoMapeo::Factura, " TOTAL "},
    {CampoMapeo::Factura, " BASE "},
    {CampoMapeo::Factura, " IDENTIDAD "},
    {CampoMapeo::Control, " FECHA "},
    {CampoMapeo::Monto, " RETENIDO "},
    {CampoMapeo::Monto, " RETENCION "},
    {CampoMapeo::Monto, " RETENIDA "},
    {CampoMapeo::Monto, " SUSTRAENDO "},
    {CampoMapeo::Monto, " IVA "},
    {CampoMapeo::Monto, " FECHA "},
    {CampoMapeo::Monto, " % "},
    {CampoMapeo::Monto, " PORCENTAJE "},
    {CampoMapeo::Monto, " NETO "},
    {CampoMapeo::Concepto, " EMPLEADO "},
    {CampoMapeo::Concepto, " TRABAJADOR "},
    {CampoMapeo::Concepto, " PROVEEDOR "},
    {CampoMapeo::Concepto, " CLIENTE "},
    {CampoMapeo::Concepto, " BENEFICIARIO "},
    {CampoMapeo::Porcentaje, " FECHA "},
    {CampoMapeo::Porcentaje, " MONTO "},
};

int header_score(const std::string& words, CampoMapeo campo) {
    for (const Exclusion& e : EXCLUSIONS)
        if (e.campo == campo && words.find(e.words) != std::string::npos) return 0;
    int best = 0;
    for (const Keyword& k : KEYWORDS)
        if (k.campo == campo && words.find(k.words) != std::string::npos)
            best = std::max(best, k.score);
    return best;
}

bool text_cell(const std::string& s) {
    if (trim(s).empty()) return false;
    return !leer_importe(s).any() && !leer_fecha_texto(s).any();
}

// --- Gathering the rows --------------------------------------------------------------------------

// A mapped cell kept between the two steps: a text (texts of identifier-like fields included) in
// the load's own arena, a number, or a date packed as YYYYMMDD (negative for a time alone).
struct RawCell {
    CellKind kind = CellKind::None;
    TextId text = PreviewStore::EMPTY_TEXT;
    double number = 0;
};

bool blank(const RawCell& c) { return c.kind == CellKind::None; }

// A column's cells in chunks: a list of unknown length grows without copying what it holds.
class CellColumn {
public:
    void push_back(const RawCell& c) {
        if (size_ % CHUNK == 0) chunks_.push_back(std::make_unique_for_overwrite<RawCell[]>(CHUNK));
        chunks_.back()[size_ % CHUNK] = c;
        ++size_;
    }
    const RawCell& operator[](std::size_t i) const { return chunks_[i / CHUNK][i % CHUNK]; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t CHUNK = 8192;
    std::vector<std::unique_ptr<RawCell[]>> chunks_;
    std::size_t size_ = 0;
};

bool text_field(CampoMapeo c) {
    return c == CampoMapeo::Rif || c == CampoMapeo::Nombre || c == CampoMapeo::Factura ||
           c == CampoMapeo::Control || c == CampoMapeo::Concepto;
}

struct Gathered {
    std::vector<CampoMapeo> fields;  // the mapped ones
    std::vector<std::int64_t> filas;
    CellColumn cells[CAMPOS_MAPEO];
    RawCell header[CAMPOS_MAPEO];
    std::string header_text[CAMPOS_MAPEO];
    PreviewStore texts;  // the arena of the cells' texts
    // A workbook's shared string by its index, once interned: repeated names and RIFs are
    // found without hashing their text again.
    std::vector<TextId> by_shared;

    TextId intern(const CellView& c) {
        if (c.shared < 0) return texts.intern(c.text);
        const auto i = static_cast<std::size_t>(c.shared);
        if (i >= by_shared.size()) by_shared.resize(std::max(i + 1, by_shared.size() * 2), NO_ID);
        if (by_shared[i] == NO_ID) by_shared[i] = texts.intern(c.text);
        return by_shared[i];
    }
    static constexpr TextId NO_ID = 0xFFFFFFFF;
};

// Whether a text is all white space; most texts answer at their first byte.
bool blank_text(std::string_view t) {
    for (char ch : t) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80) return trim(t).empty();
        if (b != ' ' && (b < '\t' || b > '\r')) return false;
    }
    return true;
}

RawCell raw_cell(const CellView& c, CampoMapeo campo, Gathered& g) {
    PreviewStore& texts = g.texts;
    RawCell r;
    if (c.kind == CellKind::None) return r;
    if (c.kind == CellKind::Text && blank_text(c.text)) return r;
    if (text_field(campo)) {
        r.kind = CellKind::Text;
        // Invoice and control numbers rarely repeat: kept without looking for an equal text.
        const bool unique = campo == CampoMapeo::Factura || campo == CampoMapeo::Control;
        if (c.kind == CellKind::Text) {
            r.text = unique ? texts.add_text(c.text) : g.intern(c);
        } else if (c.kind == CellKind::Integer) {
            char buf[24];
            const auto res = std::to_chars(buf, buf + sizeof buf, c.integer);
            const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
            r.text = unique ? texts.add_text(digits) : texts.intern(digits);
        } else {
            const std::string t = campo == CampoMapeo::Nombre ? cell_text(c) : number_like_text(c);
            r.text = unique ? texts.add_text(t) : texts.intern(t);
        }
        return r;
    }
    r.kind = c.kind;
    switch (c.kind) {
        case CellKind::Text:
            r.text = g.intern(c);
            break;
        case CellKind::Integer:
            r.number = static_cast<double>(c.integer);
            break;
        case CellKind::Float:
            r.number = c.number;
            break;
        case CellKind::Date:
            r.number =
                c.date.has_date ? (c.date.year * 100.0 + c.date.month) * 100 + c.date.day : -1;
            break;
        default:
            break;
    }
    return r;
}

// --- Reading the values --------------------------------------------------------------------------

// The rows' amounts and rates with their readings, judged per column.
struct NumberColumn {
    std::vector<AmountReadings> readings;  // by text id of the arena; filled on demand
    std::vector<bool> read;
    AmountColumn column;
    DecimalMark mark = DecimalMark::Comma;

    const AmountReadings& of(const PreviewStore& texts, TextId t, bool percent) {
        if (t >= read.size()) {
            read.resize(t + 1, false);
            readings.resize(t + 1);
        }
        if (!read[t]) {
            readings[t] = leer_importe(texts.text(t), percent);
            read[t] = true;
        }
        return readings[t];
    }
};

struct DateColumnState {
    std::vector<DateReadings> readings;
    std::vector<bool> read;
    DateColumn column;
    DateOrder order = DateOrder::DayFirst;
    bool settled = true;

    const DateReadings& of(const PreviewStore& texts, TextId t) {
        if (t >= read.size()) {
            read.resize(t + 1, false);
            readings.resize(t + 1);
        }
        if (!read[t]) {
            readings[t] = leer_fecha_texto(texts.text(t));
            read[t] = true;
        }
        return readings[t];
    }
};

bool heading_name(std::string_view upper_name) {
    return upper_name == "BENEFICIARIO" || upper_name == "TOTAL" || upper_name == "TOTALES" ||
           upper_name == "TOTAL GENERAL" || upper_name == "SUBTOTAL";
}

// The number of a cell read as an amount or a rate, or why it cannot be.
struct Number {
    std::optional<double> value;
    std::string why;  // when there is no value
};

Number read_number(const RawCell& c, NumberColumn& col, const PreviewStore& texts, bool percent,
                   const char* what) {
    // The value first; the reason is only worded for a cell without one.
    bool ambiguous = false;
    if (c.kind == CellKind::Integer || c.kind == CellKind::Float) {
        if (std::isfinite(c.number)) return {c.number, {}};
    } else if (c.kind == CellKind::Text) {
        const AmountReadings& r = col.of(texts, c.text, percent);
        ambiguous = r.ambiguous() && col.mark == DecimalMark::Unknown;
        const auto v = r.under(col.mark == DecimalMark::Unknown ? DecimalMark::Comma : col.mark);
        if (!ambiguous && v) return {v, {}};
    }
    const std::string w(what);
    switch (c.kind) {
        case CellKind::Logical:
            return {std::nullopt, w + " logico"};
        case CellKind::Date:
            return {std::nullopt, w + " con fecha"};
        case CellKind::Integer:
        case CellKind::Float:
            return {std::nullopt, w + " infinito o invalido"};
        case CellKind::Text:
            return {std::nullopt,
                    w + (ambiguous ? " ambiguo: " : " no numerico: ") + trim(texts.text(c.text))};
        default: {
            std::string lower = w;
            lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
            return {std::nullopt, "Sin " + lower};
        }
    }
}

// A row's fixed values: its rate's bits, and its code and person type packed together.
using ProfileKey = std::pair<std::uint64_t, std::uint64_t>;
struct ProfileKeyHash {
    std::size_t operator()(const ProfileKey& k) const {
        return std::hash<std::uint64_t>()(k.first * 31 + k.second);
    }
};

struct Concept {
    std::string codigo;
    double pct_pnr = 0, pct_pjd = 0;
    bool sustraendo = false;
};

std::string mark_name(DecimalMark m) { return m == DecimalMark::Point ? "punto" : "coma"; }

}  // namespace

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
    read_source(path, m, where, [&](const xlsx::RowView& row) {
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

std::int64_t proponer_fila_encabezado(const std::vector<std::vector<std::string>>& filas) {
    for (std::size_t i = 0; i < filas.size(); ++i) {
        int texts = 0;
        for (const std::string& s : filas[i])
            if (text_cell(s) && ++texts >= 3) return static_cast<std::int64_t>(i + 1);
    }
    return 1;
}

std::array<std::int64_t, CAMPOS_MAPEO> proponer_columnas(
    const std::vector<std::string>& encabezados) {
    struct Candidate {
        int score;
        std::size_t campo, col;
    };
    std::vector<Candidate> all;
    for (std::size_t col = 0; col < encabezados.size(); ++col) {
        const std::string words = header_words(encabezados[col]);
        for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f)
            if (const int s = header_score(words, static_cast<CampoMapeo>(f)); s > 0)
                all.push_back({s, f, col});
    }
    // The best fits first; among equals the field listed first, then the leftmost column.
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.campo != b.campo) return a.campo < b.campo;
        return a.col < b.col;
    });
    std::array<std::int64_t, CAMPOS_MAPEO> out{};
    std::vector<bool> used(encabezados.size(), false);
    for (const Candidate& c : all) {
        if (out[c.campo] != 0 || used[c.col]) continue;
        out[c.campo] = static_cast<std::int64_t>(c.col + 1);
        used[c.col] = true;
    }
    return out;
}

bool mismo_encabezado(const std::vector<std::string>& guardado,
                      const std::vector<std::string>& fila) {
    const auto norm = [](const std::vector<std::string>& v) {
        std::vector<std::string> out;
        for (const std::string& s : v) out.push_back(upper(trim(s)));
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    };
    const auto a = norm(guardado);
    return !a.empty() && a == norm(fila);
}

std::optional<MapeoImportacion> buscar_mapeo(const std::vector<MapeoImportacion>& guardados,
                                             const std::vector<std::vector<std::string>>& filas) {
    for (const MapeoImportacion& m : guardados)
        for (std::size_t i = 0; i < filas.size(); ++i)
            if (mismo_encabezado(m.encabezados, filas[i])) {
                MapeoImportacion found = m;
                found.fila_encabezado = static_cast<std::int64_t>(i + 1);
                return found;
            }
    return std::nullopt;
}

std::string falta_en_mapeo(const MapeoImportacion& m, const std::vector<Record>& codigos) {
    if (m.fila_encabezado < 1) return "La fila de encabezado no es valida";
    if (!m.columna(CampoMapeo::Rif) && !m.columna(CampoMapeo::Nombre))
        return "Indique la columna del RIF o la del nombre";
    if (!m.columna(CampoMapeo::Monto)) return "Indique la columna del monto";
    if (!m.columna(CampoMapeo::Concepto)) {
        if (trim(m.codigo).empty())
            return "Indique la columna del concepto o un codigo para todas las filas";
        const auto code = codigo_de_texto(m.codigo);
        const bool known =
            code && std::any_of(codigos.begin(), codigos.end(),
                                [&](const Record& r) { return r.get_text("codigo") == *code; });
        if (!known) return "El codigo " + trim(m.codigo) + " no esta en el catalogo";
    }
    return {};
}

// --- The load ------------------------------------------------------------------------------------

CargaLista leer_lista(const std::string& path, const MapeoImportacion& m, PreviewStore& out,
                      const SkipSink& on_skip, const LoadProgress& progress,
                      const PreguntasCarga& preguntas) {
    const std::vector<Record> catalogue = get_catalogo_conceptos();
    if (const std::string missing = falta_en_mapeo(m, catalogue); !missing.empty())
        throw std::runtime_error(missing);
    std::vector<Concept> concepts;
    std::unordered_map<std::string, int> concept_index;
    for (const Record& r : catalogue) {
        concept_index[r.get_text("codigo")] = static_cast<int>(concepts.size());
        concepts.push_back({r.get_text("codigo"), r.get_double("porcentaje_pnr"),
                            r.get_double("porcentaje_pjd"), r.get_int("tiene_sustraendo") != 0});
    }
    const double ut = get_config().get_double("valor_ut", UT_POR_DEFECTO);

    // 1. The mapped cells of every row below the header row.
    Gathered g;
    for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f)
        if (m.columnas[f] > 0) g.fields.push_back(static_cast<CampoMapeo>(f));
    std::string where;
    std::size_t seen = 0;
    bool complete = true;
    std::exception_ptr failure;
    try {
        complete = read_source(path, m, where, [&](const xlsx::RowView& row) {
            const std::int64_t r = row.number();
            if (r < m.fila_encabezado) return true;
            if (r == m.fila_encabezado) {
                for (CampoMapeo f : g.fields) {
                    const CellView c = row.cell(m.columna(f));
                    g.header[idx(f)] = raw_cell(c, f, g);
                    g.header_text[idx(f)] = trim(cell_text(c));
                }
                return true;
            }
            g.filas.push_back(r);
            for (CampoMapeo f : g.fields)
                g.cells[idx(f)].push_back(raw_cell(row.cell(m.columna(f)), f, g));
            if (++seen % PROGRESS_EVERY == 0 && progress) return progress(seen);
            return true;
        });
    } catch (...) {
        // The rows gathered before the failure are still read into the preview.
        failure = std::current_exception();
    }
    CargaLista result;
    if (!complete) {
        result.completa = false;
        return result;
    }

    // 2. Each column judged from all of its values.
    const auto has = [&](CampoMapeo f) { return m.columna(f) > 0; };
    const auto column_name = [&](CampoMapeo f) {
        const std::string& h = g.header_text[idx(f)];
        return h.empty() ? "columna " + std::to_string(m.columna(f)) : h;
    };
    NumberColumn amounts, rates;
    DateColumnState dates;
    const auto judge_numbers = [&](CampoMapeo f, NumberColumn& col, bool percent) {
        if (!has(f)) return;
        const CellColumn& cells = g.cells[idx(f)];
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (const RawCell& c = cells[i]; c.kind == CellKind::Text)
                col.column.add(col.of(g.texts, c.text, percent), g.texts.text(c.text));
        if (m.separador_decimal == "coma") {
            col.mark = DecimalMark::Comma;
        } else if (m.separador_decimal == "punto") {
            col.mark = DecimalMark::Point;
        } else {
            col.mark = col.column.decide();
            if (col.mark == DecimalMark::Unknown && preguntas.decimal_coma) {
                col.mark = preguntas.decimal_coma(column_name(f), col.column.example())
                               ? DecimalMark::Comma
                               : DecimalMark::Point;
                result.separador_decimal = mark_name(col.mark);
            }
        }
    };
    judge_numbers(CampoMapeo::Monto, amounts, false);
    judge_numbers(CampoMapeo::Porcentaje, rates, true);
    if (has(CampoMapeo::Fecha)) {
        const CellColumn& cells = g.cells[idx(CampoMapeo::Fecha)];
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (const RawCell& c = cells[i]; c.kind == CellKind::Text)
                dates.column.add(dates.of(g.texts, c.text), g.texts.text(c.text));
        dates.settled = dates.column.settled();
        if (m.orden_fecha == "dia" || m.orden_fecha == "mes") {
            dates.order = m.orden_fecha == "dia" ? DateOrder::DayFirst : DateOrder::MonthFirst;
            dates.settled = true;
        } else {
            dates.order = dates.column.decide();
            if (dates.order == DateOrder::Unknown) {
                if (preguntas.dia_primero) {
                    const bool day = preguntas.dia_primero(column_name(CampoMapeo::Fecha),
                                                           dates.column.example());
                    dates.order = day ? DateOrder::DayFirst : DateOrder::MonthFirst;
                    result.orden_fecha = day ? "dia" : "mes";
                } else {
                    dates.settled = false;
                }
            }
        }
    }

    // 3. The rows into the preview.
    const std::string categoria = trim(m.categoria).empty() ? "PROVEEDOR" : trim(m.categoria);
    // A concept by its index in `concepts`; a concept column's texts by their text id.
    constexpr int UNREAD = -1, UNKNOWN = -2;
    const int fixed_concept =
        has(CampoMapeo::Concepto) ? UNKNOWN : concept_index.at(*codigo_de_texto(m.codigo));
    std::vector<int> concept_of;
    constexpr TextId UNSET = 0xFFFFFFFF;
    std::vector<TextId> names, rifs;
    const auto cached = [&](std::vector<TextId>& cache, TextId t, auto&& compute) {
        if (t >= cache.size()) cache.resize(std::max<std::size_t>(t + 1, cache.size() * 2), UNSET);
        if (cache[t] == UNSET) cache[t] = compute(g.texts.text(t));
        return cache[t];
    };
    std::unordered_map<ProfileKey, std::uint16_t, ProfileKeyHash> profiles;
    std::unordered_map<std::uint64_t, TextId> date_ids;
    const auto cell = [&](CampoMapeo f, std::size_t i) -> const RawCell& {
        static const RawCell none;
        return has(f) ? g.cells[idx(f)][i] : none;
    };
    const auto skip = [&](std::size_t i, std::string nombre, std::string motivo) {
        if (on_skip) on_skip({where, g.filas[i], std::move(nombre), std::move(motivo)});
    };

    for (std::size_t i = 0; i < g.filas.size(); ++i) {
        bool any = false, header_again = true;
        for (CampoMapeo f : g.fields) {
            const RawCell& c = g.cells[idx(f)][i];
            any = any || !blank(c);
            const RawCell& h = g.header[idx(f)];
            header_again = header_again && c.kind == h.kind && c.number == h.number &&
                           g.texts.text(c.text) == g.texts.text(h.text);
        }
        if (!any || header_again) continue;

        const RawCell& name_cell = cell(CampoMapeo::Nombre, i);
        const RawCell& rif_cell = cell(CampoMapeo::Rif, i);
        const TextId nombre = blank(name_cell)
                                  ? PreviewStore::EMPTY_TEXT
                                  : cached(names, name_cell.text, [&](std::string_view t) {
                                        return out.intern(upper(trim(t)));
                                    });
        const TextId rif = blank(rif_cell) ? PreviewStore::EMPTY_TEXT
                                           : cached(rifs, rif_cell.text, [&](std::string_view t) {
                                                 return out.intern(rif_de_lista(t));
                                             });
        if (rif == PreviewStore::EMPTY_TEXT && heading_name(out.text(nombre))) continue;
        const auto skip_row = [&](std::string motivo) {
            skip(i, std::string(out.text(nombre)), std::move(motivo));
        };
        if (nombre == PreviewStore::EMPTY_TEXT && rif == PreviewStore::EMPTY_TEXT) {
            skip(i, {}, "Sin nombre ni RIF");
            continue;
        }

        const Number monto =
            read_number(cell(CampoMapeo::Monto, i), amounts, g.texts, false, "Monto");
        if (!monto.value) {
            skip_row(monto.why);
            continue;
        }
        if (*monto.value <= 0) {
            skip_row("Monto cero o negativo");
            continue;
        }

        int which = fixed_concept;
        if (has(CampoMapeo::Concepto)) {
            const RawCell& c = cell(CampoMapeo::Concepto, i);
            if (blank(c)) {
                skip_row("Sin concepto");
                continue;
            }
            if (c.text >= concept_of.size())
                concept_of.resize(std::max<std::size_t>(c.text + 1, concept_of.size() * 2), UNREAD);
            int& known = concept_of[c.text];
            if (known == UNREAD) {
                const auto code = codigo_de_texto(g.texts.text(c.text));
                const auto it = code ? concept_index.find(*code) : concept_index.end();
                known = it == concept_index.end() ? UNKNOWN : it->second;
            }
            if (known == UNKNOWN) {
                skip_row("Codigo de concepto desconocido: " + trim(g.texts.text(c.text)));
                continue;
            }
            which = known;
        }
        const std::string& cod = concepts[static_cast<std::size_t>(which)].codigo;
        const Concept& facts = concepts[static_cast<std::size_t>(which)];
        // The person type the RIF's letter tells; a resident natural person without one.
        const TipoPersona tipo =
            rif == PreviewStore::EMPTY_TEXT
                ? TipoPersona::PNR
                : tipo_persona_de_rif(out.text(rif)).value_or(TipoPersona::PNR);
        const std::string_view tipo_texto = texto_tipo_persona(tipo);
        double pct = tipo_texto.starts_with("PJ") ? facts.pct_pjd : facts.pct_pnr;
        if (has(CampoMapeo::Porcentaje) && !blank(cell(CampoMapeo::Porcentaje, i))) {
            const RawCell& c = cell(CampoMapeo::Porcentaje, i);
            const Number p = read_number(c, rates, g.texts, true, "Porcentaje");
            if (!p.value) {
                skip_row(p.why);
                continue;
            }
            if (*p.value < 0 || *p.value > 100) {
                skip_row("Porcentaje fuera de 0 a 100: " + (c.kind == CellKind::Text
                                                                ? trim(g.texts.text(c.text))
                                                                : double_text(*p.value)));
                continue;
            }
            pct = *p.value;
        }

        TextId fecha = PreviewStore::EMPTY_TEXT;
        if (has(CampoMapeo::Fecha)) {
            const RawCell& c = cell(CampoMapeo::Fecha, i);
            if (c.kind == CellKind::Date && c.number > 0) {
                const auto key = static_cast<std::uint64_t>(c.number);
                auto [it, fresh] = date_ids.try_emplace(key, PreviewStore::EMPTY_TEXT);
                if (fresh)
                    it->second = out.intern(texto_fecha({static_cast<int>(key / 10000),
                                                         static_cast<int>(key / 100 % 100),
                                                         static_cast<int>(key % 100)}));
                fecha = it->second;
            } else if (c.kind == CellKind::Text) {
                const DateReadings& r = dates.of(g.texts, c.text);
                const auto d = fecha_en_columna(r, dates.order, dates.settled);
                if (!d) {
                    const std::string shown = trim(g.texts.text(c.text));
                    skip_row(r.ambiguous() ? "Fecha ambigua (dia/mes o mes/dia): " + shown
                                           : "Fecha no reconocida: " + shown);
                    continue;
                }
                const auto key =
                    static_cast<std::uint64_t>((d->year * 100 + d->month) * 100 + d->day);
                auto [it, fresh] = date_ids.try_emplace(key, PreviewStore::EMPTY_TEXT);
                if (fresh) it->second = out.intern(texto_fecha(*d));
                fecha = it->second;
            } else if (!blank(c)) {
                skip_row("Fecha no reconocida");
                continue;
            }
        }

        const auto id_text = [&](CampoMapeo f) {
            const RawCell& c = cell(f, i);
            return blank(c) ? PreviewStore::EMPTY_TEXT : out.add_text(g.texts.text(c.text));
        };
        const TextId fac = id_text(CampoMapeo::Factura);
        const TextId ctrl = id_text(CampoMapeo::Control);

        // The rate as the table shows it: a whole number as such.
        const Value pct_value = pct == std::trunc(pct) && std::fabs(pct) < 1e15
                                    ? Value(static_cast<std::int64_t>(pct))
                                    : Value(pct);
        // Codes are three digits; the person type one of a few values.
        const ProfileKey key{std::bit_cast<std::uint64_t>(pct),
                             (std::uint64_t{static_cast<unsigned char>(cod[0])} << 56) |
                                 (std::uint64_t{static_cast<unsigned char>(cod[1])} << 48) |
                                 (std::uint64_t{static_cast<unsigned char>(cod[2])} << 40) |
                                 static_cast<std::uint64_t>(tipo)};
        auto [pit, fresh] = profiles.try_emplace(key, 0);
        if (fresh) pit->second = out.profile_id(cod, tipo_texto, categoria, pct_value, ORIGEN_OTRO);

        out.add_mapped(fecha, rif, nombre, *monto.value,
                       calcular_retencion(*monto.value, pct, ut, facts.sustraendo).first, fac, ctrl,
                       pit->second);
        if (out.size() % PROGRESS_EVERY == 0 && progress && !progress(out.size())) {
            result.completa = false;
            return result;
        }
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace quorvi
