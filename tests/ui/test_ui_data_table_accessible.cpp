// DataTable as assistive technology sees it: a named table whose cells read their texts and whose
// check cells report their state and toggle their box through the accessible "Toggle" action.

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "data_table_fixture.h"
#include "ui/data_table.h"

namespace quorvi::testing {
namespace {

class DataTableAccessibleTest : public DataTableTest {
protected:
    // A checked table of rows "r0", "r1", ... (ids 11, 12, ...; the second unticked).
    DataTable* filled_table(int rows = 3) {
        DataTable* t = checked_table();
        for (int i = 0; i < rows; ++i)
            t->add_row(rec({{"a", std::string("r") + std::to_string(i)},
                            {"b", std::int64_t{100 + i}},
                            {"_sel", std::int64_t{i != 1}}}),
                       11 + i);
        t->flush();
        QApplication::processEvents();
        return t;
    }
    static QAccessibleInterface* table_of(DataTable* t) {
        return QAccessible::queryAccessibleInterface(t->body);
    }
    static QAccessibleInterface* cell(DataTable* t, int row, int col) {
        return table_of(t)->tableInterface()->cellAt(row, col);
    }
    static bool checked(QAccessibleInterface* c) { return c->state().checked; }
};

TEST_F(DataTableAccessibleTest, TableHasANameAndItsCellsReadTheirTexts) {
    DataTable* t = filled_table();
    QAccessibleInterface* table = table_of(t);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Tabla"));
    t->setAccessibleName(QStringLiteral("Lineas del periodo"));
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Lineas del periodo"));
    t->set_accessible_name(QStringLiteral("Lineas a declarar"));
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Lineas a declarar"));

    QAccessibleTableInterface* ti = table->tableInterface();
    ASSERT_TRUE(ti);
    EXPECT_EQ(ti->rowCount(), 3);
    EXPECT_EQ(ti->columnCount(), 4);  // the boxes, A, B, the filler
    EXPECT_EQ(ti->columnDescription(1), QStringLiteral("A"));
    EXPECT_EQ(cell(t, 2, 1)->text(QAccessible::Name), QStringLiteral("r2"));
    EXPECT_EQ(cell(t, 2, 2)->text(QAccessible::Name), QStringLiteral("102"));
    EXPECT_EQ(cell(t, 2, 1)->role(), QAccessible::Cell);
    EXPECT_FALSE(cell(t, 2, 1)->state().checkable);
    EXPECT_TRUE(cell(t, 2, 1)->actionInterface()->actionNames().isEmpty());

    // Children are numbered as the view's focus events number them: the corner, the column
    // titles, then per row its (hidden) header and its cells.
    EXPECT_EQ(table->childCount(), (3 + 1) * (4 + 1));
    EXPECT_EQ(table->child(0)->role(), QAccessible::Pane);
    EXPECT_EQ(table->child(1)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(table->child(1)->text(QAccessible::Name), QStringLiteral("Sel"));
    EXPECT_EQ(table->child(2)->text(QAccessible::Name), QStringLiteral("A"));
    EXPECT_EQ(table->child(5)->role(), QAccessible::RowHeader);
    QAccessibleInterface* c = cell(t, 1, 2);
    EXPECT_EQ(table->indexOfChild(c), 2 * 5 + 3);
    EXPECT_EQ(table->child(2 * 5 + 3), c);
    EXPECT_EQ(c->parent(), table);
    EXPECT_EQ(c->tableCellInterface()->rowIndex(), 1);
    EXPECT_EQ(c->tableCellInterface()->columnHeaderCells().value(0), table->child(3));
    EXPECT_TRUE(table->rect().contains(c->rect().center()));
}

TEST_F(DataTableAccessibleTest, ToggleActionOfACheckCellTogglesTheBox) {
    DataTable* t = filled_table();
    QSignalSpy spy(t, &DataTable::toggled);
    QAccessibleInterface* box = cell(t, 1, 0);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->state().checkable);
    EXPECT_FALSE(checked(box));
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Sel"));
    EXPECT_EQ(box->text(QAccessible::Description), QStringLiteral("r1, 101"));
    QAccessibleActionInterface* action = box->actionInterface();
    ASSERT_TRUE(action);
    ASSERT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    EXPECT_EQ(action->keyBindingsForAction(QAccessibleActionInterface::toggleAction()),
              QStringList{QStringLiteral("Space")});

    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(checked(box));
    EXPECT_EQ(t->get_selected(), (Ids{11, 12, 13}));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<std::int64_t>(), 12);
    EXPECT_TRUE(spy[0][1].toBool());
    EXPECT_EQ(calls, (Calls{{12, true}}));
    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(checked(box));
    EXPECT_EQ(calls, (Calls{{12, true}, {12, false}}));
    // The selection is left alone, unlike a plain table cell's "Toggle".
    EXPECT_FALSE(t->body->selectionModel()->hasSelection());

    // Another action, or a text cell's, changes nothing.
    action->doAction(QAccessibleActionInterface::pressAction());
    cell(t, 1, 1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(calls.size(), 2u);
}

// After a sort the cells the table hands out stand for the rows now at each place.
TEST_F(DataTableAccessibleTest, CellsFollowTheRowsWhenTheViewIsSorted) {
    DataTable* t = filled_table();
    QAccessibleInterface* first = cell(t, 0, 1);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("r0"));
    t->model()->sort(2, Qt::DescendingOrder);
    EXPECT_EQ(cell(t, 0, 1)->text(QAccessible::Name), QStringLiteral("r2"));
    QAccessibleInterface* box = cell(t, 0, 0);
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(calls, (Calls{{13, false}}));
    t->clear();
    EXPECT_EQ(table_of(t)->tableInterface()->rowCount(), 0);
    EXPECT_EQ(table_of(t)->childCount(), 4 + 1);
}

// Moving with the keys moves the focused cell that assistive technology reads; Space ticks the box
// it then reports.
TEST_F(DataTableAccessibleTest, TheCellTheKeysReachIsTheFocusedOne) {
    auto* edit = new QLineEdit(&host);
    edit->show();
    DataTable* t = filled_table();
    t->setGeometry(0, 30, 600, 300);
    QApplication::setActiveWindow(&host);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClick(t->body, Qt::Key_Right);
    QTest::keyClick(t->body, Qt::Key_Down);
    QAccessibleInterface* table = table_of(t);
    EXPECT_TRUE(table->state().focused);
    std::vector<QString> focused;
    for (int i = 0; i < table->childCount(); ++i)
        if (table->child(i)->state().focused)
            focused.push_back(table->child(i)->text(QAccessible::Name));
    EXPECT_EQ(focused, std::vector<QString>{QStringLiteral("r1")});
    QAccessibleInterface* box = cell(t, 1, 0);
    EXPECT_FALSE(checked(box));
    QTest::keyClick(t->body, Qt::Key_Space);
    EXPECT_TRUE(checked(box));
    EXPECT_TRUE(table->tableInterface()->isRowSelected(1));
}

}  // namespace
}  // namespace quorvi::testing
