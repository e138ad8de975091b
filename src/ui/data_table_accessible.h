#pragma once
// What assistive technology sees of a DataTable's body: a table whose cells read their texts and
// whose check cells report their state and toggle their box through the "Toggle" action, as a
// click or Space does. Qt's own table interface would only select the cell on "Toggle".

class QAccessibleInterface;
class QTableView;

namespace quorvi {

// The accessible interface of a table body. Children are numbered as Qt's table views number them
// in their focus events: a corner, the column headers, then per row its header and its cells.
QAccessibleInterface* make_table_accessible(QTableView* view);

}  // namespace quorvi
