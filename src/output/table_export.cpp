#include "output/table_export.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <optional>
#include <stdexcept>

#include "output/atomic_file.h"
#include "rules/amount_text.h"
#include "rules/rules.h"
#include "xlsx/xlsx.h"

namespace quorvi {

namespace {

// The number an amount text shows: "1,234.50" (or "1.234,50" in that format) gives 1234.5.
std::optional<double> amount_of(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return leer_monto_mostrado(s);
}

std::optional<long long> integer_of(const std::string& s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    return std::stoll(s);
}

// Whether the text goes into a cell of its column's kind as a number or date.
bool typed(ExportKind kind, const std::string& s) {
    switch (kind) {
        case ExportKind::Integer:
            return integer_of(s).has_value();
        case ExportKind::Amount:
            return amount_of(s).has_value();
        case ExportKind::Date:
            return leer_fecha(s).has_value();
        case ExportKind::Text:
            break;
    }
    return false;
}

// An amount as shown, written for a CSV layout. For a Spanish Excel: with a decimal comma, and
// the Venezuelan thousands points when amounts are shown that way ("-1.234,50"), else without a
// thousands mark ("-1234,50"). For a decimal point: "-1,234.50" whatever the window shows.
std::string csv_amount(const std::string& shown, CsvLayout layout) {
    const bool coma = formato_montos() == FormatoMontos::Coma;
    if (layout == CsvLayout::DecimalComma && coma) return shown;
    std::string out;
    out.reserve(shown.size());
    for (char c : shown) {
        if (layout == CsvLayout::DecimalComma) {
            if (c != ',') out += c == '.' ? ',' : c;
        } else {
            out += !coma ? c : c == '.' ? ',' : c == ',' ? '.' : c;
        }
    }
    return out;
}

// A field, quoted (RFC 4180) when it holds the separator, a quote or a line break.
std::string csv_field(const std::string& s, bool text) {
    std::string out = text && parece_formula(s) ? "'" + s : s;
    if (out.find_first_of(";\"\r\n") == std::string::npos) return out;
    std::string q = "\"";
    for (char c : out) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

// Characters of a UTF-8 text, as a width measure.
std::size_t chars(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Spanish reason for a libxlsxwriter failure; `sys` is the errno value the failure left, which
// says more than the library (a full disk is its "Zip generic error ZIP_ERRNO").
std::string texto_lxw(lxw_error err, int sys) {
    switch (err) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return "no hay memoria suficiente";
        case LXW_ERROR_CREATING_XLSX_FILE:
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE:
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_PARAMETER_ERROR:
        case LXW_ERROR_ZIP_BAD_ZIP_FILE:
        case LXW_ERROR_ZIP_INTERNAL_ERROR:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            return sys ? texto_errno(sys) : "no se pudo armar el libro de Excel";
        case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
        case LXW_ERROR_INVALID_SHEETNAME_CHARACTER:
        case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
        case LXW_ERROR_SHEETNAME_ALREADY_USED:
            return "nombre de hoja invalido";
        case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
            return "un texto supera los 32.767 caracteres que admite una celda de Excel";
        case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
            return "la tabla supera las 1.048.576 filas o 16.384 columnas de una hoja de Excel";
        default:
            return "error " + std::to_string(static_cast<int>(err)) + " de la biblioteca de Excel";
    }
}

[[noreturn]] void fail_xlsx(const std::string& ruta, lxw_error err, int sys = 0) {
    throw std::runtime_error("No se pudo escribir el archivo " + ruta + ": " + texto_lxw(err, sys));
}

// libxlsxwriter writes numbers (cell values, column widths) with snprintf, which follows
// LC_NUMERIC: under es_VE.UTF-8 a cell would hold "1234,5", which spreadsheets read as 1234 or
// refuse. While one lives, the calling thread writes numbers in the "C" locale, whatever the
// process's locale is.
class CNumbers {
public:
    CNumbers() {
        if (locale_t base = duplocale(LC_GLOBAL_LOCALE)) {
            c_ = newlocale(LC_NUMERIC_MASK, "C", base);
            if (!c_) freelocale(base);
        }
        if (c_) saved_ = uselocale(c_);
    }
    ~CNumbers() {
        if (!c_) return;
        uselocale(saved_);
        freelocale(c_);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t c_ = nullptr;
    locale_t saved_ = nullptr;
};

}  // namespace

bool parece_formula(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

std::string csv_text(const ExportTable& t, CsvLayout layout) {
    std::string out = "\xEF\xBB\xBF";
    auto row = [&](const std::vector<std::string>& cells, bool titles) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c) out += ';';
            const ExportKind kind =
                titles || c >= t.cols.size() ? ExportKind::Text : t.cols[c].kind;
            const bool number = typed(kind, cells[c]);
            if (number && kind == ExportKind::Amount)
                out += csv_amount(cells[c], layout);
            else
                out += csv_field(cells[c], !number);
        }
        out += "\r\n";
    };
    std::vector<std::string> titles;
    for (const auto& c : t.cols) titles.push_back(c.title);
    row(titles, true);
    for (const auto& r : t.rows) row(r, false);
    return out;
}

void exportar_csv(const ExportTable& t, const std::string& ruta, CsvLayout layout) {
    escribir_atomico(ruta, csv_text(t, layout));
}

void exportar_xlsx(const std::vector<ExportTable>& hojas, const std::string& ruta) {
    escribir_atomico(ruta, [&](const std::string& tmp) {
        const CNumbers c_numbers;
        lxw_workbook_options opts{};
        opts.constant_memory = LXW_FALSE;
        lxw_workbook* wb = workbook_new_opt(tmp.c_str(), &opts);
        if (!wb) fail_xlsx(ruta, LXW_ERROR_MEMORY_MALLOC_FAILED);
        // Every result is checked: a failure frees the workbook and says why.
        auto check = [&](lxw_error err) {
            if (err == LXW_NO_ERROR) return;
            workbook_close(wb);
            fail_xlsx(ruta, err);
        };
        lxw_format* bold = workbook_add_format(wb);
        format_set_bold(bold);
        lxw_format* amount = workbook_add_format(wb);
        format_set_num_format(amount, "#,##0.00");
        lxw_format* whole = workbook_add_format(wb);
        format_set_num_format(whole, "0");
        lxw_format* date = workbook_add_format(wb);
        format_set_num_format(date, "dd/mm/yyyy");

        for (const auto& t : hojas) {
            const char* name = t.name.empty() ? nullptr : t.name.c_str();
            if (name && workbook_validate_sheet_name(wb, name) != LXW_NO_ERROR) {
                workbook_close(wb);
                throw std::runtime_error("Nombre de hoja invalido: " + t.name);
            }
            lxw_worksheet* ws = workbook_add_worksheet(wb, name);
            if (!ws) check(LXW_ERROR_MEMORY_MALLOC_FAILED);
            if (t.rows.size() >= LXW_ROW_MAX || t.cols.size() > LXW_COL_MAX)
                check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
            std::vector<std::size_t> width(t.cols.size(), 0);
            for (std::size_t c = 0; c < t.cols.size(); ++c) {
                check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c),
                                             t.cols[c].title.c_str(), bold));
                width[c] = chars(t.cols[c].title);
            }
            for (std::size_t r = 0; r < t.rows.size(); ++r) {
                const auto row = static_cast<lxw_row_t>(r + 1);
                for (std::size_t c = 0; c < t.rows[r].size() && c < t.cols.size(); ++c) {
                    const std::string& s = t.rows[r][c];
                    const auto col = static_cast<lxw_col_t>(c);
                    width[c] = std::max(width[c], chars(s));
                    if (s.empty()) continue;
                    switch (t.cols[c].kind) {
                        case ExportKind::Integer:
                            if (auto v = integer_of(s)) {
                                check(worksheet_write_number(ws, row, col, static_cast<double>(*v),
                                                             whole));
                                continue;
                            }
                            break;
                        case ExportKind::Amount:
                            if (auto v = amount_of(s)) {
                                check(worksheet_write_number(ws, row, col, *v, amount));
                                continue;
                            }
                            break;
                        case ExportKind::Date:
                            if (auto d = leer_fecha(s)) {
                                lxw_datetime dt{d->year, d->month, d->day, 0, 0, 0};
                                check(worksheet_write_datetime(ws, row, col, &dt, date));
                                continue;
                            }
                            break;
                        case ExportKind::Text:
                            break;
                    }
                    // Always a string: a text such as "=1+1" never becomes a formula.
                    check(worksheet_write_string(ws, row, col, s.c_str(), nullptr));
                }
            }
            for (std::size_t c = 0; c < width.size(); ++c)
                check(worksheet_set_column(
                    ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                    static_cast<double>(std::min<std::size_t>(width[c], 60) + 2), nullptr));
            worksheet_freeze_panes(ws, 1, 0);
        }
        errno = 0;
        const lxw_error err = workbook_close(wb);
        const int sys = errno;
        if (err != LXW_NO_ERROR) fail_xlsx(ruta, err, sys);
        // The library does not see every failed write: a part it keeps in a temporary file, cut
        // short by a full disk, goes into the workbook as it is. The file is read back whole
        // before it takes its name.
        try {
            xlsx::Workbook::open(tmp);
        } catch (const std::exception&) {
            throw std::runtime_error("No se pudo escribir el archivo " + ruta + ": " +
                                     (sys ? texto_errno(sys)
                                          : "el archivo quedo incompleto; revise el espacio "
                                            "libre en el disco"));
        }
    });
}

}  // namespace quorvi
