#pragma once
// The search strip of the pages that list a period's lines (Withholdings, XML generation): an entry
// that narrows the table, as the user types, to the lines whose name, RIF, invoice, control number
// or concept code contain the text (case and accents aside, a RIF typed with hyphens too), and a
// choice of "Todas", "Marcadas" or "Sin marcar". Filtering happens in the table's model, so it
// stays quick on 100,000 lines. With a filter on, bulk ticks act on the lines shown only.

class QBoxLayout;
class QLineEdit;
class QWidget;

namespace quorvi {

class DataTable;
class Page;

// Adds the entry (object name "<prefix>_buscar"), the choice ("<prefix>_marcas") and the count of
// lines shown ("<prefix>_mostrando", empty without a filter) to `row`, bound to `t`. Gives the
// entry, which Ctrl+F focuses.
QLineEdit* add_line_search(Page& page, QWidget* parent, QBoxLayout* row, DataTable* t,
                           const char* prefix);

}  // namespace quorvi
