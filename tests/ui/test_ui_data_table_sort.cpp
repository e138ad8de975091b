// DataTable sorting: a click on a title sorts by its column, a second reverses; numbers, amount
// texts, dates and texts each in their own order; check states and ids stay with their rows.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <random>

#include "data_table_fixture.h"
#include "ui/data_table.h"
#include "ui/palette.h"
#include "ui/search_text.h"

namespace quorvi::testing {
namespace {

class DataTableSortTest : public DataTableTest {
protected:
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // The texts of a column in view order.
    static QStringList shown(DataTable* t, int col) {
        QStringList out;
        for (int r = 0; r < t->model()->rowCount(); ++r)
            out << t->model()->index(r, t->first_text_column() + col).data().toString();
        return out;
    }
    static void click_title(DataTable* t, int section) {
        QHeaderView* h = t->body->horizontalHeader();
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, 15);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
};

QStringList texts(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* s : items) out << QString::fromUtf8(s);
    return out;
}

// Rows with an amount text, a ticked state and an id; the amounts sort as numbers, not as text.
TEST_F(DataTableSortTest, ClickingATitleSortsByItAndAgainReverses) {
    DataTable* t = checked_table({{"nombre", "Nombre", 120}, {"monto", "Monto", 90}});
    struct Row {
        const char* nombre;
        const char* monto;
        bool sel;
        std::int64_t rid;
    };
    const Row rows[] = {{"ANA", "1,234.56", true, 40},
                        {"LUIS", "99.00", false, 10},
                        {"ELSA", "12,000.00", true, 30},
                        {"JOSE", "-5.00", false, 20},
                        {"RAUL", "", true, 50}};
    for (const Row& r : rows)
        t->add_row(rec({{"nombre", std::string(r.nombre)},
                        {"monto", std::string(r.monto)},
                        {"_sel", std::int64_t{r.sel}}}),
                   r.rid);
    settle();
    const Ids selected = t->get_selected();
    ASSERT_EQ(selected, (Ids{40, 30, 50}));
    QSignalSpy spy(t, &DataTable::toggled);

    click_title(t, 2);  // Monto, up
    EXPECT_EQ(shown(t, 1), texts({"-5.00", "99.00", "1,234.56", "12,000.00", ""}));
    EXPECT_EQ(shown(t, 0), texts({"JOSE", "LUIS", "ANA", "ELSA", "RAUL"}));
    auto states = [&] {
        std::vector<bool> out;
        for (int r = 0; r < t->model()->rowCount(); ++r)
            out.push_back(t->model()->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return out;
    };
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true, true, true}));
    EXPECT_EQ(t->get_selected(), selected);  // still in the order added
    for (int r = 0; r < 5; ++r)              // colours alternate in view order
        EXPECT_EQ(t->model()->index(r, 1).data(Qt::BackgroundRole).value<QBrush>().color(),
                  QColor(r % 2 ? TBL_ALT : WHITE))
            << r;
    EXPECT_EQ(t->background(0), QColor(WHITE));    // ANA, added first, stands third
    EXPECT_EQ(t->background(1), QColor(TBL_ALT));  // LUIS stands second
    click_title(t, 2);                             // down; the empty cell stays last
    EXPECT_EQ(shown(t, 1), texts({"12,000.00", "1,234.56", "99.00", "-5.00", ""}));
    EXPECT_EQ(states(), (std::vector<bool>{true, true, false, false, true}));
    EXPECT_EQ(t->body->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A toggle in the sorted view reaches the right row and id.
    QTest::mouseClick(t->body->viewport(), Qt::LeftButton, {},
                      t->body->visualRect(t->model()->index(2, 0)).center());  // LUIS
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<std::int64_t>(), 10);
    EXPECT_TRUE(spy[0][1].toBool());
    EXPECT_EQ(t->get_selected(), (Ids{40, 10, 30, 50}));
    EXPECT_EQ(calls, (Calls{{10, true}}));

    click_title(t, 1);  // Nombre, up
    EXPECT_EQ(shown(t, 0), texts({"ANA", "ELSA", "JOSE", "LUIS", "RAUL"}));
}

// Each column's cells in the order added, and in the order an ascending sort gives them.
TEST_F(DataTableSortTest, EachKindOfCellSortsInItsOwnOrder) {
    struct Case {
        const char* name;
        std::vector<Value> cells;
        QStringList up;
    };
    using S = std::string;
    const Case cases[] = {
        {"whole and fractional numbers",
         {Value(std::int64_t{10}), Value(2.5), Value(std::int64_t{-3}), Value(100.0)},
         texts({"-3", "2.5", "10", "100.0"})},
        {"amount texts as numbers",
         {Value(S("1,000.00")), Value(S("200.50")), Value(S("-1,500.25")), Value(S("30"))},
         texts({"-1,500.25", "30", "200.50", "1,000.00"})},
        {"numbers and amount texts together",
         {Value(S("2,000.00")), Value(std::int64_t{150}), Value(S("75.5")), Value(999.0)},
         texts({"75.5", "150", "999.0", "2,000.00"})},
        {"badly grouped commas are text",
         {Value(S("1,23")), Value(S("5")), Value(S("1,2345.00")), Value(S("12,345"))},
         texts({"5", "12,345", "1,23", "1,2345.00"})},
        {"dates as dates",
         {Value(S("02/01/2025")), Value(S("15/12/2024")), Value(S("1/3/2025")),
          Value(S("31/01/2025"))},
         texts({"15/12/2024", "02/01/2025", "31/01/2025", "1/3/2025"})},
        {"Spanish collation",
         {Value(S("PEREZ")), Value(S("PEÑA")), Value(S("ÁLVAREZ")), Value(S("BARRIOS")),
          Value(S("peña"))},
         texts({"ÁLVAREZ", "BARRIOS", "PEÑA", "peña", "PEREZ"})},
        {"numbers, then dates, then texts, then empty cells",
         {Value(S("ZETA")), Value(), Value(S("10/10/2020")), Value(std::int64_t{7}),
          Value(S("ALFA")), Value(S("05/05/2019"))},
         texts({"7", "05/05/2019", "10/10/2020", "ALFA", "ZETA", ""})},
        {"an impossible date is text",
         {Value(S("32/01/2025")), Value(S("01/13/2025")), Value(S("01/01/2025"))},
         texts({"01/01/2025", "01/13/2025", "32/01/2025"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable t(&host, {{"v", "V", 80}});
        for (const Value& v : c.cells) t.add_row(rec({{"v", v}}));
        t.flush();
        t.model()->sort(0, Qt::AscendingOrder);
        EXPECT_EQ(shown(&t, 0), c.up);
    }
}

// Texts of printable ASCII characters alone sort without collation keys; their order must still be
// the collator's, punctuation, digits, blanks and case included, whether or not a text of other
// characters (which needs the keys) sits in the same column.
TEST_F(DataTableSortTest, PlainTextsSortAsTheSpanishCollatorDoes) {
    QCollator collator{QLocale(QLocale::Spanish, QLocale::Venezuela)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::mt19937 gen(20250117);
    std::uniform_int_distribution<int> printable(0x20, 0x7E), length(0, 6);
    QStringList words;
    for (int i = 0; i < 600; ++i) {
        // An "x" somewhere keeps the text from reading as a number or a date.
        std::string w(static_cast<std::size_t>(length(gen)), ' ');
        for (char& c : w) c = static_cast<char>(printable(gen));
        w.insert(std::uniform_int_distribution<std::size_t>(0, w.size())(gen), 1,
                 i % 2 ? 'x' : 'X');
        words << QString::fromStdString(w);
    }
    QStringList expected = words;
    std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    for (const char* other : {"", "ÑANDÚ"}) {
        SCOPED_TRACE(other);
        DataTable t(&host, {{"v", "V", 80}});
        for (const QString& w : words) t.add_row(rec({{"v", w.toStdString()}}));
        if (*other) t.add_row(rec({{"v", std::string(other)}}));
        t.flush();
        t.model()->sort(0, Qt::AscendingOrder);
        QStringList got = shown(&t, 0);
        got.removeAll(QString::fromUtf8(other));
        EXPECT_EQ(got, expected);
    }
}

TEST_F(DataTableSortTest, EqualCellsKeepTheOrderAddedBothWays) {
    DataTable* t = checked_table({{"k", "K", 40}, {"n", "N", 40}});
    const char* keys[] = {"B", "A", "B", "A", ""};
    for (int i = 0; i < 5; ++i)
        t->add_row(rec({{"k", std::string(keys[i])}, {"n", std::int64_t{i}}}));
    t->flush();
    t->model()->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(shown(t, 1), texts({"1", "3", "0", "2", "4"}));
    t->model()->sort(1, Qt::DescendingOrder);
    EXPECT_EQ(shown(t, 1), texts({"0", "2", "1", "3", "4"}));
    t->model()->sort(0, Qt::AscendingOrder);  // by state: unticked first
    t->toggle(3);
    t->model()->sort(0, Qt::AscendingOrder);
    EXPECT_EQ(shown(t, 1), texts({"3", "0", "1", "2", "4"}));
    t->model()->sort(-1, Qt::AscendingOrder);  // back to the order added
    EXPECT_EQ(shown(t, 1), texts({"0", "1", "2", "3", "4"}));
}

TEST_F(DataTableSortTest, RowsAddedLaterTakeTheirSortedPlacesAlsoAfterAClear) {
    DataTable* t = checked_table({{"n", "N", 40}});
    for (int v : {5, 1, 3}) t->add_row(rec({{"n", std::int64_t{v}}}), v);
    t->flush();
    t->body->setCurrentIndex(t->model()->index(0, 1));  // the row of 5
    t->model()->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(shown(t, 0), texts({"1", "3", "5"}));
    EXPECT_EQ(t->body->currentIndex().row(), 2);  // the current row moved with its row
    t->add_row(rec({{"n", std::int64_t{2}}}), 2);
    t->add_row(rec({{"n", std::int64_t{9}}}), 9);
    settle();
    EXPECT_EQ(shown(t, 0), texts({"1", "2", "3", "5", "9"}));
    EXPECT_EQ(t->get_selected(), (Ids{5, 1, 3, 2, 9}));
    EXPECT_EQ(t->cell_text(3, 0), QStringLiteral("2"));  // reading back by order added

    t->clear();
    for (int v : {8, 4, 6}) t->add_row(rec({{"n", std::int64_t{v}}}), v);
    settle();
    EXPECT_EQ(shown(t, 0), texts({"4", "6", "8"}));
    EXPECT_EQ(t->background(1), QColor(WHITE));  // 4, added second, stands first
    EXPECT_EQ(t->background(0), QColor(WHITE));  // 8 stands third
    EXPECT_EQ(t->background(2), QColor(TBL_ALT));
    // toggle() counts rows in the order added.
    t->set_all(false);
    t->toggle(1);
    EXPECT_EQ(t->get_selected(), (Ids{4}));
}

// A filter keeps the rows with a cell that contains the text, case and accents aside, through
// sorts, later rows and refills; without it every row is back in the sort order.
TEST_F(DataTableSortTest, FilterKeepsMatchingRowsThroughSortsAndRefills) {
    DataTable* t = checked_table({{"nombre", "Nombre", 120}, {"cod", "Cod", 40}});
    auto add = [t](const char* nombre, const char* cod, std::int64_t id) {
        t->add_row(rec({{"nombre", std::string(nombre)}, {"cod", std::string(cod)}}), id);
    };
    add("PEREZ JOSÉ", "002", 1);
    add("NUÑEZ ANA", "055", 2);
    add("nuñez luis", "002", 3);
    add("GOMEZ", "055", 4);
    t->flush();
    DataTableModel* m = t->model();
    auto by = [](const char* text, std::vector<int> columns = {}) {
        RowFilter f;
        f.needles = {search_form(std::string(text))};
        f.columns = std::move(columns);
        return f;
    };
    m->set_filter(by("nunez"));
    EXPECT_TRUE(m->filtering());
    EXPECT_EQ(shown(t, 0), texts({"NUÑEZ ANA", "nuñez luis"}));
    EXPECT_EQ(m->view_ids(), (Ids{2, 3}));
    m->set_filter(by("Jose"));
    EXPECT_EQ(shown(t, 0), texts({"PEREZ JOSÉ"}));
    // Only the columns named are searched.
    m->set_filter(by("055", {0}));
    EXPECT_TRUE(shown(t, 0).isEmpty());
    m->set_filter(by("055", {1}));
    EXPECT_EQ(shown(t, 0), texts({"NUÑEZ ANA", "GOMEZ"}));

    m->sort(1, Qt::DescendingOrder);  // by name, Z to A
    m->set_filter(by("ez"));
    EXPECT_EQ(shown(t, 0), texts({"PEREZ JOSÉ", "nuñez luis", "NUÑEZ ANA", "GOMEZ"}));
    m->set_filter(by("nu"));
    add("NUZ ZOE", "002", 5);
    add("ROJAS", "002", 6);
    settle();
    EXPECT_EQ(shown(t, 0), texts({"NUZ ZOE", "nuñez luis", "NUÑEZ ANA"}));
    EXPECT_EQ(t->n(), 6);  // the rows filtered out are still held

    t->clear();
    add("ANA NUÑEZ", "002", 7);
    add("LUIS", "002", 8);
    settle();
    EXPECT_EQ(shown(t, 0), texts({"ANA NUÑEZ"}));
    m->set_filter({});
    EXPECT_FALSE(m->filtering());
    EXPECT_EQ(shown(t, 0), texts({"LUIS", "ANA NUÑEZ"}));
}

// Filtered by their boxes, the rows stay in view while they are toggled, and a bulk tick changes
// the rows in view only.
TEST_F(DataTableSortTest, TickFilterAndBulkTicksActOnTheRowsInView) {
    DataTable* t = checked_table({{"n", "N", 40}});
    for (int v = 1; v <= 5; ++v)
        t->add_row(rec({{"n", std::int64_t{v}}, {"_sel", std::int64_t{v % 2}}}), v);
    t->flush();
    DataTableModel* m = t->model();
    RowFilter unticked;
    unticked.ticks = TickFilter::Unticked;
    m->set_filter(unticked);
    EXPECT_EQ(shown(t, 0), texts({"2", "4"}));
    t->body->setCurrentIndex(m->index(0, 0));
    QTest::keyClick(t->body, Qt::Key_Space);  // ticks 2: it stays until the filter is set again
    EXPECT_EQ(calls, (Calls{{2, true}}));
    EXPECT_EQ(shown(t, 0), texts({"2", "4"}));
    m->set_filter(unticked);
    EXPECT_EQ(shown(t, 0), texts({"4"}));

    RowFilter ticked;
    ticked.ticks = TickFilter::Ticked;
    m->set_filter(ticked);
    EXPECT_EQ(shown(t, 0), texts({"1", "2", "3", "5"}));
    QSignalSpy all(t, &DataTable::all_set);
    t->body->setFocus();
    QTest::keyClick(t->body, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(t->get_selected().empty());
    m->set_filter({});
    t->set_all(true);
    RowFilter three;
    three.needles = {"3"};
    m->set_filter(three);
    t->set_all(false);
    EXPECT_EQ(t->get_selected(), (Ids{1, 2, 4, 5}));
}

}  // namespace
}  // namespace quorvi::testing
