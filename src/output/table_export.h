#pragma once
// A table as a list shows it, written to .xlsx (libxlsxwriter) or to CSV for spreadsheets.

#include <string>
#include <string_view>
#include <vector>

namespace quorvi {

// How a column's texts go into a spreadsheet. A text that does not read as its kind is written as
// text.
enum class ExportKind {
    Text,
    Integer,  // whole number ("12")
    Amount,   // an amount as fmt shows it ("1,234.50"), or a rate
    Date,     // DD/MM/YYYY
};

struct ExportColumn {
    std::string title;
    ExportKind kind = ExportKind::Text;
};

// Rows of display texts, one per column.
struct ExportTable {
    std::string name;  // sheet name
    std::vector<ExportColumn> cols;
    std::vector<std::vector<std::string>> rows;
};

// Whether a spreadsheet could run the text as a formula: it starts with "=", "+", "-", "@", a tab
// or a carriage return.
bool parece_formula(std::string_view text);

// How a CSV writes its amounts. Both layouts are UTF-8 with a byte order mark, ";" between fields
// and CR LF after each row.
enum class CsvLayout {
    // As a Spanish-language Excel or LibreOffice reads numbers: a decimal comma, and no thousands
    // mark ("-1234,50") unless amounts are shown the Venezuelan way ("-1.234,50").
    DecimalComma,
    // For programs that read a decimal point: "-1,234.50", whatever format the window shows.
    DecimalPoint,
};

// CSV text, the titles first. Text cells that look like formulas get a leading apostrophe; a field
// holding ";", a quote or a line break is quoted (RFC 4180).
std::string csv_text(const ExportTable& t, CsvLayout layout = CsvLayout::DecimalComma);
void exportar_csv(const ExportTable& t, const std::string& ruta,
                  CsvLayout layout = CsvLayout::DecimalComma);

// A workbook with one sheet per table: a bold title row, frozen; whole numbers, amounts (two
// decimals) and dates as such, every text cell as a string (never a formula); columns as wide as
// their longest text. The numbers in the file never follow the process's locale. A failure throws
// a std::runtime_error with a Spanish reason.
void exportar_xlsx(const std::vector<ExportTable>& hojas, const std::string& ruta);

}  // namespace quorvi
