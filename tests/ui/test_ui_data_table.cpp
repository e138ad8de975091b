// DataTable: row ids, check box states, colours, cell texts, the keyboard, and the model's
// contract.

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <limits>

#include "data_table_fixture.h"
#include "ui/data_table.h"
#include "ui/palette.h"

namespace quorvi::testing {
namespace {

// A row added without an id takes its one-based position as id, so three rows give 1, 2, 3.
// clear() drops rows and ticks together, and the count then restarts at 1 instead of going on from
// 4.
TEST_F(DataTableTest, RowsWithoutIdsCountFromOneAgainAfterClear) {
    DataTable* t = checked_table();
    for (int i = 0; i < 3; ++i) t->add_row(rec({{"a", std::string("x")}}));
    EXPECT_EQ(ids(*t), (Ids{1, 2, 3}));
    EXPECT_EQ(t->get_selected(), (Ids{1, 2, 3}));
    t->clear();
    EXPECT_EQ(t->n(), 0);
    EXPECT_TRUE(t->get_selected().empty());
    // An empty record still makes a full row. The background alternates by zero-based row index,
    // so row 0 is WHITE and row 1 is TBL_ALT, whatever the ids are.
    t->add_row(rec({}));
    t->add_row(rec({}));
    EXPECT_EQ(ids(*t), (Ids{1, 2}));
    EXPECT_EQ(t->background(0), QColor(WHITE));
    EXPECT_EQ(t->background(1), QColor(TBL_ALT));
}

// Zero is an ordinary id here, not a sign for "no id". The third row falls back to its position,
// 3, and does not continue from the highest id given, which would be 42.
TEST_F(DataTableTest, GivenIdsAreKeptIncludingZero) {
    DataTable* t = checked_table();
    t->add_row(rec({}), 0);
    t->add_row(rec({}), 41);
    t->add_row(rec({}));  // its position: 3
    EXPECT_EQ(ids(*t), (Ids{0, 41, 3}));
    EXPECT_EQ(t->get_selected(), (Ids{0, 41, 3}));
}

TEST_F(DataTableTest, SelFlagGivesTheFirstState) {
    struct Case {
        const char* name;
        // An empty optional leaves the "_sel" key out of the record, while Value() stores a null
        // under it. The two differ: a missing key starts the row ticked, a null starts it
        // unticked.
        std::optional<Value> sel;
        bool ticked;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"false", Value(std::int64_t{0}), false},
        {"true", Value(std::int64_t{1}), true},
        {"null", Value(), false},
    };
    DataTable* t = checked_table();
    for (const auto& c : cases) {
        Record r;
        if (c.sel) r.set("_sel", *c.sel);
        t->add_row(r);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(t->row_checked(static_cast<int>(i)), cases[i].ticked) << cases[i].name;
    // The four rows have the ids 1 to 4 by position, so the ticked cases, "absent" and "true",
    // come back as 1 and 3.
    EXPECT_EQ(t->get_selected(), (Ids{1, 3}));
}

TEST_F(DataTableTest, UserTickReachesGetSelectedAndOnCheck) {
    DataTable* t = checked_table();
    t->add_row(rec({{"_sel", std::int64_t{0}}}), 7);
    t->add_row(rec({}), 8);
    EXPECT_EQ(t->get_selected(), (Ids{8}));
    // toggle() takes a row index, while the callback and get_selected() speak in ids: row 0 is id
    // 7. The result follows row order, so 7 comes before 8 although it was ticked later.
    t->toggle(0);
    EXPECT_EQ(t->get_selected(), (Ids{7, 8}));
    t->toggle(1);
    EXPECT_EQ(t->get_selected(), (Ids{7}));
    EXPECT_EQ(calls, (Calls{{7, true}, {8, false}}));
}

TEST_F(DataTableTest, UserTogglesAreSignalledAndSetDataTakesOnlyTheCheckState) {
    DataTable* t = checked_table();
    QSignalSpy spy(t, &DataTable::toggled);
    t->add_row(rec({{"a", std::string("x")}}), 5);
    t->add_row(rec({{"a", std::string("y")}}), 6);
    // The test flushes before it asks the model for indexes, because the setData() calls below
    // need valid indexes for both rows.
    t->flush();
    DataTableModel* m = t->model();
    EXPECT_TRUE(m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    // Setting the state a box already has still returns true, since the request is valid, but it
    // must not signal again. The spy and the callback list below therefore hold one entry each,
    // for id 6.
    EXPECT_TRUE(m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));  // no change
    EXPECT_FALSE(m->setData(m->index(0, 1), QStringLiteral("z"), Qt::EditRole));
    EXPECT_FALSE(m->setData(m->index(0, 1), Qt::Unchecked, Qt::CheckStateRole));  // a text cell
    // Model columns count the box as column 0, whereas cell_text() counts text columns only. Model
    // index (0, 1) and cell_text(0, 0) are thus the same cell, and the refused edit has left its
    // "x" in place.
    EXPECT_EQ(t->cell_text(0, 0), QStringLiteral("x"));
    EXPECT_EQ(t->get_selected(), (Ids{5}));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<std::int64_t>(), 6);
    EXPECT_FALSE(spy[0][1].toBool());
    EXPECT_EQ(calls, (Calls{{6, false}}));
    // This ticks id 6 again, so a state does change, yet neither the signal nor the callback
    // fires. Code that listens only to toggled would miss bulk changes.
    t->set_all(true);  // not a user toggle
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(DataTableTest, ClickOnTheBoxTogglesIt) {
    DataTable* t = checked_table();
    t->add_row(rec({{"a", std::string("x")}}), 5);
    t->add_row(rec({{"a", std::string("y")}}), 6);
    // Pending events have to run first so that the view has its rows laid out. visualRect() gives
    // an empty rectangle for an invalid index, and the click would then miss the box.
    QApplication::processEvents();
    QTableView* v = t->body;
    const QRect box = v->visualRect(t->model()->index(1, 0));
    // visualRect() answers in viewport coordinates, so the click must be sent to the viewport and
    // not to the table view itself.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(t->get_selected(), (Ids{5}));
    EXPECT_EQ(calls, (Calls{{6, false}}));
    // A click on a text cell does nothing.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      v->visualRect(t->model()->index(0, 1)).center());
    EXPECT_EQ(t->get_selected(), (Ids{5}));
    EXPECT_EQ(calls.size(), 1u);
}

// Ids arriving in order, out of order, and repeated before and after they first come out of order.
TEST_F(DataTableTest, RepeatedIdsKeepTheFirstPlaceAndTheLaterState) {
    // An id that occurs in several rows is reported once: its place comes from its first row, its
    // state from its last. Rows (1, off), (2, on), (1, on) therefore give 1, 2 and not 2, 1.
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, bool>> rows;  // id, first state
        Ids selected;
    };
    // The fifth case repeats ids after the order is already broken: 4 and 2 start ticked, their
    // later rows untick both, and only 3 remains.
    const Case cases[] = {
        {"increasing", {{1, true}, {5, false}, {9, true}}, {1, 9}},
        {"decreasing", {{9, true}, {5, true}, {1, false}}, {9, 5}},
        {"repeat of the last", {{1, true}, {2, true}, {2, false}}, {1}},
        {"repeat of the first", {{1, false}, {2, true}, {1, true}}, {1, 2}},
        {"repeat after disorder", {{4, true}, {2, true}, {4, false}, {2, false}, {3, true}}, {3}},
        {"three rows, one id", {{7, false}, {7, true}, {7, false}}, {}},
        {"negative and zero", {{0, true}, {-3, true}, {0, true}}, {0, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh table, so no id or state carries over. The table is a local child
        // of host and detaches itself from it when it is destroyed at the end of the pass.
        DataTable t(&host, {{"a", "A", 50}}, true);
        for (const auto& [rid, sel] : c.rows) t.add_row(rec({{"_sel", std::int64_t{sel}}}), rid);
        EXPECT_EQ(t.get_selected(), c.selected);
        for (const auto& [rid, sel] : c.rows) {
            // The expected state comes from the id's presence in the final selection, not from the
            // row's own flag, so an earlier row of a repeated id is also checked against the last
            // state.
            const bool held =
                std::find(c.selected.begin(), c.selected.end(), rid) != c.selected.end();
            EXPECT_EQ(t.model()->state_of(rid), std::optional<bool>(held)) << rid;
        }
        // An unknown id yields no value at all, which callers can tell apart from the false of a
        // known but unticked id.
        EXPECT_EQ(t.model()->state_of(12345), std::nullopt);
    }
}

TEST_F(DataTableTest, TwoRowsWithOneIdReportTheLaterRowAtTheFirstPlace) {
    DataTable* t = checked_table();
    t->add_row(rec({}), 10);
    t->add_row(rec({}), 20);
    t->add_row(rec({{"_sel", std::int64_t{0}}}), 10);  // same id, unticked
    EXPECT_EQ(t->get_selected(), (Ids{20}));
    t->toggle(2);  // ticks the later row
    EXPECT_EQ(t->get_selected(), (Ids{10, 20}));
    t->toggle(0);  // unticks the earlier row: the id still reports the later row's state
    EXPECT_EQ(t->get_selected(), (Ids{10, 20}));
    // Both entries say true. The second toggle unticked row 0, but the callback receives the state
    // of the id, which row 2 still holds as ticked, and not the state of the row that was toggled.
    EXPECT_EQ(calls, (Calls{{10, true}, {10, true}}));
}

TEST_F(DataTableTest, SetAllChangesEveryBoxWithoutCallingOnCheck) {
    DataTable* t = checked_table();
    // The ids are deliberately out of numeric order. After set_all(true) they must come back as 3,
    // 1, 2, which shows that the selection follows the rows and is not sorted.
    t->add_row(rec({}), 3);
    t->add_row(rec({{"_sel", std::int64_t{0}}}), 1);
    t->add_row(rec({}), 2);
    QApplication::processEvents();
    t->set_all(false);
    EXPECT_TRUE(t->get_selected().empty());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(t->row_checked(i));
    EXPECT_EQ(t->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    t->set_all(true);
    EXPECT_EQ(t->get_selected(), (Ids{3, 1, 2}));
    EXPECT_TRUE(calls.empty());
}

TEST_F(DataTableTest, CkOnlyReportsKnownIdsAndOnlyWithACallback) {
    DataTable* t = checked_table();
    t->add_row(rec({}), 4);
    // _ck() takes an id and passes it to the callback with its present state, without changing
    // that state. Id 99 belongs to no row, so nothing is called; id 4 is ticked, so {4, true} is
    // recorded.
    t->_ck(99);
    EXPECT_TRUE(calls.empty());
    t->_ck(4);
    EXPECT_EQ(calls, (Calls{{4, true}}));

    DataTable plain(&host, {{"a", "A", 50}}, true);
    plain.add_row(rec({}));
    plain.toggle(0);  // no on_check: only get_selected changes
    EXPECT_TRUE(plain.get_selected().empty());
}

TEST_F(DataTableTest, TableWithoutBoxesSelectsNothing) {
    // Without the third constructor argument the table has no box column. toggle() and set_all()
    // may still be called on it, and the selection stays empty.
    DataTable t(&host, {{"a", "A", 50}});
    t.add_row(rec({{"a", std::string("x")}}));
    t.toggle(0);
    t.set_all(true);
    EXPECT_TRUE(t.get_selected().empty());
    EXPECT_EQ(t.model()->columnCount(), 2);  // one text column and the filler
}

TEST_F(DataTableTest, CellTextsAndColours) {
    DataTable* t = checked_table();
    t->add_row(rec({{"a", std::string("PEREZ")}, {"b", std::int64_t{42}}}));
    // The second argument is left without a value so that the row takes its position as id while a
    // colour can still be given. An empty colour text falls back to GRAY, as a missing one does.
    t->add_row(rec({{"b", 2.5}}), std::nullopt, QString());
    t->add_row(rec({{"a", Value()}, {"b", 1500.0}}), std::nullopt, BLUE);
    EXPECT_EQ(t->cell_text(0, 0), QStringLiteral("PEREZ"));
    EXPECT_EQ(t->cell_text(0, 1), QStringLiteral("42"));
    EXPECT_EQ(t->cell_text(1, 0), QString());  // absent key
    EXPECT_EQ(t->cell_text(1, 1), QStringLiteral("2.5"));
    EXPECT_EQ(t->cell_text(2, 0), QString());  // null
    EXPECT_EQ(t->cell_text(2, 1), QStringLiteral("1500.0"));
    EXPECT_EQ(t->text_color(0), QColor(GRAY));
    EXPECT_EQ(t->text_color(1), QColor(GRAY));  // colour given as empty text
    EXPECT_EQ(t->text_color(2), QColor(BLUE));
    QApplication::processEvents();
    EXPECT_EQ(t->model()->index(2, 1).data(Qt::ForegroundRole).value<QBrush>().color(),
              QColor(BLUE));
    // The box occupies model column 0, so the second text column, "b", is model column 2 here but
    // column 1 for cell_text().
    EXPECT_EQ(t->model()->index(1, 2).data().toString(), QStringLiteral("2.5"));
}

TEST_F(DataTableTest, ColumnFormatsTurnStoredValuesIntoText) {
    struct Case {
        const char* name;
        CellFormat format;
        std::optional<Value> value;  // none: the record lacks the key
        const char* shown;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Amount shows two decimals with comma grouping, so 1234567.891 becomes 1,234,567.89; number
    // text is converted too, spaces ignored, while other text such as "n/d" passes unchanged.
    // WholeRate cuts toward zero, so -3.9 gives -3 and not -4. 1e19 is beyond the 64-bit integer
    // range and infinity has no integer form, so both keep their floating-point text.
    const Case cases[] = {
        {"text", CellFormat::AsIs, Value(std::string("PEÑA")), "PEÑA"},
        {"whole number", CellFormat::AsIs, Value(std::int64_t{-42}), "-42"},
        {"large whole number", CellFormat::AsIs, Value(std::int64_t{1} << 62),
         "4611686018427387904"},
        {"fraction", CellFormat::AsIs, Value(2.5), "2.5"},
        {"integral double", CellFormat::AsIs, Value(1500.0), "1500.0"},
        {"absent", CellFormat::AsIs, std::nullopt, ""},
        {"null", CellFormat::AsIs, Value(), ""},
        {"amount of a double", CellFormat::Amount, Value(1234567.891), "1,234,567.89"},
        {"amount of an integer", CellFormat::Amount, Value(std::int64_t{-1500}), "-1,500.00"},
        {"amount of a number text", CellFormat::Amount, Value(std::string("  12.5 ")), "12.50"},
        {"amount of a formatted text", CellFormat::Amount, Value(std::string("1,234.56")),
         "1,234.56"},
        {"amount of other text", CellFormat::Amount, Value(std::string("n/d")), "n/d"},
        {"amount of zero", CellFormat::Amount, Value(0.0), "0.00"},
        {"absent amount", CellFormat::Amount, std::nullopt, ""},
        {"rate", CellFormat::WholeRate, Value(2.5), "2"},
        {"negative rate", CellFormat::WholeRate, Value(-3.9), "-3"},
        {"whole rate", CellFormat::WholeRate, Value(std::int64_t{34}), "34"},
        {"rate text", CellFormat::WholeRate, Value(std::string("5.0")), "5"},
        {"rate of other text", CellFormat::WholeRate, Value(std::string("x")), "x"},
        {"huge rate", CellFormat::WholeRate, Value(1e19), "1e+19"},
        {"infinite rate", CellFormat::WholeRate, Value(inf), "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable t(&host, {{"v", "V", 80, c.format}});
        Record r;
        // The unrelated key keeps the record from being empty, so the "absent" cases test a lookup
        // by name that fails, not a record with nothing in it.
        r.set("other", std::string("x"));
        if (c.value) r.set("v", *c.value);
        t.add_row(r);
        EXPECT_EQ(t.cell_text(0, 0), QString::fromUtf8(c.shown));
        t.flush();
        // This table has no box column, so model column 0 is the first text column. The direct
        // read and the model's display text must agree for every format.
        EXPECT_EQ(t.model()->index(0, 0).data().toString(), QString::fromUtf8(c.shown));
    }
}

// Cells of every kind and length side by side in one row survive the compact storage.
TEST_F(DataTableTest, MixedCellsReadBackInPlace) {
    std::vector<Column> cols;
    for (const char* k : {"a", "b", "c", "d", "e", "f"}) cols.push_back({k, k, 40});
    DataTable t(&host, cols, true);
    const std::string long_text(1000, 'L');
    const std::string edge(251, 'E');  // the longest text whose length fits in the tag
    // Texts of very different lengths sit between numbers, so a wrongly read length would shift
    // the cells after it. Column "a" differs per row (-1, -2, -3) and only the middle row is RED,
    // which would expose a read from the wrong row.
    for (int i = 0; i < 3; ++i) {
        t.add_row(rec({{"a", std::int64_t{-1} - i},
                       {"b", long_text},
                       {"c", std::numeric_limits<std::int64_t>::min()},
                       {"d", edge},
                       {"e", -0.25},
                       {"f", std::string()}}),
                  std::nullopt, i == 1 ? RED : QString());
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.cell_text(i, 0), QString::number(-1 - i));
        EXPECT_EQ(t.cell_text(i, 1), QString::fromStdString(long_text));
        EXPECT_EQ(t.cell_text(i, 2), QStringLiteral("-9223372036854775808"));
        EXPECT_EQ(t.cell_text(i, 3), QString::fromStdString(edge));
        EXPECT_EQ(t.cell_text(i, 4), QStringLiteral("-0.25"));
        EXPECT_EQ(t.cell_text(i, 5), QString());
        EXPECT_EQ(t.text_color(i), QColor(i == 1 ? RED : GRAY));
    }
}

// --- Keyboard ---------------------------------------------------------------------------------

class DataTableKeysTest : public DataTableTest {
protected:
    // A line edit, then a table of `rows` ticked rows with ids 101, 102, ...; the edit has focus.
    DataTable* keyed_table(int rows) {
        // Qt's default tab order follows the order of creation, so the edit has to exist before
        // the table for one Tab press to lead from it into the table.
        edit = new QLineEdit(&host);
        edit->setGeometry(0, 0, 100, 20);
        edit->show();
        DataTable* t = checked_table();
        t->setGeometry(0, 30, 600, 200);
        for (int i = 0; i < rows; ++i)
            t->add_row(rec({{"a", std::string("r") + std::to_string(i)}}), 101 + i);
        t->flush();
        // Keyboard focus only takes effect in the active window, so host is activated before the
        // edit asks for focus.
        QApplication::setActiveWindow(&host);
        edit->setFocus();
        return t;
    }
    // Gives -1 while the view has no current index, since an invalid index reports row -1.
    int current_row(const DataTable* t) const { return t->body->currentIndex().row(); }
    // The colour drawn at the right end of a row's A cell, where its short text does not reach.
    static QColor row_colour(DataTable* t, int row) {
        const QRect r = t->body->visualRect(t->model()->index(row, 1));
        // Grabbing the viewport renders it, so the tests compare the colour actually painted,
        // including the highlight, and not merely what the model returns.
        return t->body->viewport()->grab().toImage().pixelColor(r.right() - 2, r.center().y());
    }

    // Null until a test or keyed_table() creates it; host owns the widget as its parent.
    QLineEdit* edit = nullptr;
};

TEST_F(DataTableKeysTest, TabEntersTheTableAndSpaceTogglesTheCurrentRow) {
    DataTable* t = keyed_table(3);
    QSignalSpy spy(t, &DataTable::toggled);
    QTest::keyClick(edit, Qt::Key_Tab);
    // The remaining keys are sent straight to the body, so the test stops here if Tab did not
    // really move the focus there.
    ASSERT_EQ(QApplication::focusWidget(), t->body);
    EXPECT_EQ(current_row(t), 0);
    QTest::keyClick(t->body, Qt::Key_Down);
    EXPECT_EQ(current_row(t), 1);
    EXPECT_EQ(row_colour(t, 1), QColor(BLUE));  // the current row stands out
    EXPECT_EQ(row_colour(t, 0), QColor(WHITE));
    QTest::keyClick(t->body, Qt::Key_Space);
    // Row 1 carries id 102. All rows start ticked, so Space takes 102 out and leaves 101 and 103.
    EXPECT_EQ(t->get_selected(), (Ids{101, 103}));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<std::int64_t>(), 102);
    EXPECT_FALSE(spy[0][1].toBool());
    EXPECT_EQ(calls, (Calls{{102, false}}));
    // From a text column too, and back on.
    QTest::keyClick(t->body, Qt::Key_Right);
    EXPECT_NE(t->body->currentIndex().column(), 0);
    QTest::keyClick(t->body, Qt::Key_Space);
    EXPECT_EQ(t->get_selected(), (Ids{101, 102, 103}));
    EXPECT_EQ(spy.size(), 2);
    // Tab leaves the table, and the current row no longer stands out.
    QTest::keyClick(t->body, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), t->body);
    EXPECT_EQ(row_colour(t, 1), QColor(TBL_ALT));
}

TEST_F(DataTableKeysTest, ArrowsPagesHomeAndEndMoveTheCurrentRow) {
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;
        int row;  // -1: past the first page
    };
    // With 40 rows the last index is 39, and moves beyond either end stay on the edge row. The
    // length of a page depends on the view and row height, so that case only requires a row beyond
    // 3.
    const Case cases[] = {
        {"down twice, up once", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, 1},
        {"up at the top", {Qt::Key_Up}, 0},
        {"end", {Qt::Key_End}, 39},
        {"end, down", {Qt::Key_End, Qt::Key_Down}, 39},
        {"end, home", {Qt::Key_End, Qt::Key_Home}, 0},
        {"page down", {Qt::Key_PageDown}, -1},
        {"page down, page up", {Qt::Key_PageDown, Qt::Key_PageUp}, 0},
    };
    DataTable* t = keyed_table(40);
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), t->body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from row 0 in column 1. The column must still be 1 afterwards, which
        // proves that Home and End move between rows here; a plain QTableView would move along the
        // row.
        t->body->setCurrentIndex(t->model()->index(0, 1));
        for (Qt::Key k : c.keys) QTest::keyClick(t->body, k);
        if (c.row < 0)
            EXPECT_GT(current_row(t), 3);
        else
            EXPECT_EQ(current_row(t), c.row);
        EXPECT_EQ(t->body->currentIndex().column(), 1);
    }
    EXPECT_EQ(t->get_selected().size(), 40u);  // moving ticks nothing
}

TEST_F(DataTableKeysTest, CtrlATicksAllAndCtrlShiftAUnticksAll) {
    DataTable* t = keyed_table(3);
    // Unticking row 1 first gives the shortcuts a mixed state to work on. Its callback entry is
    // cleared, and the spies are created afterwards, so everything they record comes from the
    // keys.
    t->toggle(1);
    calls.clear();
    QSignalSpy all(t, &DataTable::all_set);
    QSignalSpy one(t, &DataTable::toggled);
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClick(t->body, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(t->get_selected().empty());
    EXPECT_EQ(t->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    QTest::keyClick(t->body, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(t->get_selected(), (Ids{101, 102, 103}));
    // One all_set signal per shortcut, carrying the new state: false for Ctrl+Shift+A, then true
    // for Ctrl+A. No toggled signal is sent for the single rows.
    ASSERT_EQ(all.size(), 2);
    EXPECT_FALSE(all[0][0].toBool());
    EXPECT_TRUE(all[1][0].toBool());
    EXPECT_TRUE(calls.empty());  // set_all does not call on_check
    EXPECT_EQ(one.size(), 0);
}

TEST_F(DataTableKeysTest, KeysOfATableWithoutBoxesTickNothing) {
    edit = new QLineEdit(&host);
    edit->show();
    DataTable t(&host, {{"a", "A", 50}});
    t.setGeometry(0, 30, 300, 200);
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden widget cannot take the focus.
    t.show();
    for (int i = 0; i < 3; ++i) t.add_row(rec({{"a", std::string("x")}}));
    t.flush();
    QSignalSpy all(&t, &DataTable::all_set);
    QSignalSpy one(&t, &DataTable::toggled);
    QApplication::setActiveWindow(&host);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), t.body);
    // The arrow key still moves the current row, which proves that keys reach the table; the
    // silence after Space and Ctrl+A is then due to the missing boxes and not to lost focus.
    QTest::keyClick(t.body, Qt::Key_Down);
    EXPECT_EQ(t.body->currentIndex().row(), 1);
    QTest::keyClick(t.body, Qt::Key_Space);
    QTest::keyClick(t.body, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(all.size(), 0);
    EXPECT_EQ(one.size(), 0);
    EXPECT_TRUE(t.get_selected().empty());
}

TEST_F(DataTableTest, ModelKeepsItsContractThroughAddsClearsAndTicks) {
    DataTable* t = checked_table();
    for (int i = 0; i < 50; ++i) t->add_row(rec({{"a", std::string("r") + std::to_string(i)}}));
    QApplication::processEvents();
    EXPECT_EQ(t->model()->rowCount(), 50);
    t->toggle(3);
    t->set_all(true);
    // Clearing happens while ticks are set, and the model must report zero rows at once, without a
    // flush. The rows added next carry the ids 0 to 4 and are counted after flush().
    t->clear();
    EXPECT_EQ(t->model()->rowCount(), 0);
    for (int i = 0; i < 5; ++i) t->add_row(rec({}), i);
    t->flush();
    EXPECT_EQ(t->model()->rowCount(), 5);
}

}  // namespace
}  // namespace quorvi::testing
