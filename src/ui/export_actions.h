#pragma once
// What the pages hand out: vouchers and the annual relation as PDF, their print preview, and
// tables exported to .xlsx or CSV. Each action asks for what it needs (a folder, a choice),
// writes through the output layer and names the file and its folder in the status line; the
// callers run it inside the window's guard, so a failure shows as an "Error" box.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "output/table_export.h"

#include <functional>
#include <vector>

class QBoxLayout;
class QWidget;

namespace quorvi {

class DataTable;
class Page;
class PageHost;

// A button of a page's tool strip.
struct ToolButton {
    const char* name;        // object name
    const char* text;        // shown text
    const char* accessible;  // what a screen reader says it does
    QString bg;
    int w;
    std::function<void()> action;  // run through the window's guard
};
// Adds the buttons to `lay`, `h` high with text of `size`.
void add_tool_buttons(Page& page, QWidget* parent, QBoxLayout* lay,
                      const std::vector<ToolButton>& buttons, int h = 28, int size = 13);

enum class ExportFormat { Xlsx, Csv };

// The rows of a table as it shows them (in its current sort order), the column kinds taken from
// the column keys (amounts, whole numbers, dates).
ExportTable table_as_shown(DataTable* t, const std::string& sheet);

// Asks for a folder and writes the table there as "<base>.xlsx", or as "<base>.csv" after a dialog
// that chooses the CSV's layout: for a Spanish-language Excel (the default) or with a decimal
// point.
void export_table(PageHost& host, QWidget* over, DataTable* t, const QString& base,
                  ExportFormat format);

// The current period's vouchers. Without a RIF: a dialog chooses between one PDF per beneficiary
// and one PDF of all; with one: that beneficiary's voucher alone. Then a folder is asked for.
void write_vouchers(PageHost& host, QWidget* over, const std::optional<std::string>& rif = {});
// The print preview of the same pages.
void print_vouchers(PageHost& host, QWidget* over, const std::optional<std::string>& rif = {});

// The "Relacion Anual" dialog: a year, every beneficiary or one (`preset` chosen first), then a
// folder.
void open_annual_relation(PageHost& host, QWidget* over,
                          const std::optional<std::int64_t>& preset = {});

// The text of column `key` ("rif") in the current row of `t`; none when no row is current.
std::optional<std::string> current_cell(DataTable* t, const std::string& key);

}  // namespace quorvi
