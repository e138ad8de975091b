#include "output/table_export.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "output/atomic_file.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// The number an amount text shows: "1,234.50" gives 1234.5.
std::optional<double> amount_of(const std::string& s) {
    std::string plain;
    plain.reserve(s.size());
    for (char c : s)
        if (c != ',') plain += c;
    if (plain.empty()) return std::nullopt;
    return leer_monto(plain);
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

void check(lxw_error err, const std::string& ruta) {
    if (err != LXW_NO_ERROR)
        throw std::runtime_error("No se pudo escribir el archivo " + ruta + ": " +
                                 lxw_strerror(err));
}

}  // namespace

bool parece_formula(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

std::string csv_text(const ExportTable& t) {
    std::string out = "\xEF\xBB\xBF";
    auto row = [&](const std::vector<std::string>& cells, bool titles) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c) out += ';';
            const ExportKind kind =
                titles || c >= t.cols.size() ? ExportKind::Text : t.cols[c].kind;
            out += csv_field(cells[c], !typed(kind, cells[c]));
        }
        out += "\r\n";
    };
    std::vector<std::string> titles;
    for (const auto& c : t.cols) titles.push_back(c.title);
    row(titles, true);
    for (const auto& r : t.rows) row(r, false);
    return out;
}

void exportar_csv(const ExportTable& t, const std::string& ruta) {
    escribir_atomico(ruta, csv_text(t));
}

void exportar_xlsx(const std::vector<ExportTable>& hojas, const std::string& ruta) {
    escribir_atomico(ruta, [&](const std::string& tmp) {
        lxw_workbook_options opts{};
        opts.constant_memory = LXW_FALSE;
        lxw_workbook* wb = workbook_new_opt(tmp.c_str(), &opts);
        if (!wb) throw std::runtime_error("No se pudo escribir el archivo " + ruta);
        lxw_format* bold = workbook_add_format(wb);
        format_set_bold(bold);
        lxw_format* amount = workbook_add_format(wb);
        format_set_num_format(amount, "#,##0.00");
        lxw_format* whole = workbook_add_format(wb);
        format_set_num_format(whole, "0");
        lxw_format* date = workbook_add_format(wb);
        format_set_num_format(date, "dd/mm/yyyy");

        for (const auto& t : hojas) {
            lxw_worksheet* ws =
                workbook_add_worksheet(wb, t.name.empty() ? nullptr : t.name.c_str());
            if (!ws) {
                workbook_close(wb);
                throw std::runtime_error("Nombre de hoja invalido: " + t.name);
            }
            std::vector<std::size_t> width(t.cols.size(), 0);
            for (std::size_t c = 0; c < t.cols.size(); ++c) {
                worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), t.cols[c].title.c_str(),
                                       bold);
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
                                worksheet_write_number(ws, row, col, static_cast<double>(*v),
                                                       whole);
                                continue;
                            }
                            break;
                        case ExportKind::Amount:
                            if (auto v = amount_of(s)) {
                                worksheet_write_number(ws, row, col, *v, amount);
                                continue;
                            }
                            break;
                        case ExportKind::Date:
                            if (auto d = leer_fecha(s)) {
                                lxw_datetime dt{d->year, d->month, d->day, 0, 0, 0};
                                worksheet_write_datetime(ws, row, col, &dt, date);
                                continue;
                            }
                            break;
                        case ExportKind::Text:
                            break;
                    }
                    // Always a string: a text such as "=1+1" never becomes a formula.
                    worksheet_write_string(ws, row, col, s.c_str(), nullptr);
                }
            }
            for (std::size_t c = 0; c < width.size(); ++c)
                worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                     static_cast<double>(std::min<std::size_t>(width[c], 60) + 2),
                                     nullptr);
            worksheet_freeze_panes(ws, 1, 0);
        }
        check(workbook_close(wb), ruta);
    });
}

}  // namespace quorvi
