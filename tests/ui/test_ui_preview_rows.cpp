// A DataTable showing the preview store in place shows, sorts and ticks its rows as a table
// that was handed each row's record shows, sorts and ticks them; ticks are the store's.

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <memory>

#include "data_table_fixture.h"
#include "import/preview_store.h"
#include "ui/data_table.h"
#include "ui/palette.h"
#include "ui/preview_rows.h"

namespace quorvi::testing {
namespace {

// The Import page's columns, and the entries a record has that the page does not show.
const std::vector<Column> kColumns = {
    {"fecha", "Fecha", 80},   {"rif", "RIF", 100},    {"nombre", "Nombre", 165},
    {"mfmt", "Monto", 90},    {"cod", "Cod", 40},     {"pct", "%", 35},
    {"rfmt", "Retenido", 85}, {"fac", "Factura", 95}, {"ctrl", "Control", 60},
    {"monto", "Base", 60},    {"cat", "Cat", 60}};

// Doctors' rows over two sheets and companies' rows: repeated and accented names, amounts that
// show alike, invoice numbers of one and two digits, empty texts, an unticked and a marked row.
PreviewStore sample() {
    PreviewStore s;
    const auto d1 = s.intern("05/03/2025"), d2 = s.intern("28/02/2025");
    const auto p1 = s.intern("00325C05"), p2 = s.intern("00225C28");
    const char* names[] = {"JOSÉ PÉREZ", "ANA", "ÑANDÚ", "álvaro", "ANA", "ZOE", "ELSA"};
    const double amounts[] = {1234.565, 1234.5650001, 99, 0.5, 12000, 99, 150.25};
    for (std::uint32_t i = 1; i <= 12; ++i) {
        const auto rif =
            i % 4 == 0 ? PreviewStore::EMPTY_TEXT : s.intern("V12345678" + std::to_string(i % 3));
        s.add_medico(i < 8 ? d1 : d2, rif, s.intern(names[i % 7]), amounts[i % 7],
                     amounts[i % 7] > 1000 ? 37.0 : 0.0, i < 8 ? p1 : p2, i);
    }
    s.add_empresa(s.intern("15/03/2025"), s.intern("J123456789"), s.intern("BETA C.A."), 10000, 200,
                  s.add_text("1234"), s.add_text("000123"));
    s.add_empresa(PreviewStore::EMPTY_TEXT, s.intern("J987654321"), PreviewStore::EMPTY_TEXT, 99,
                  1.98, s.add_text("A-7"), PreviewStore::EMPTY_TEXT);
    s.add_empresa(s.intern("2025-03-15"), s.intern("J1"), s.intern("ana"), 0.01, 0,
                  PreviewStore::EMPTY_TEXT, s.add_text("9"));
    s.set_ticked(3, false);
    s.set_tint(5, PreviewStore::Tint::LeftOut);
    s.set_tint(6, PreviewStore::Tint::Doubtful);
    return s;
}

QString color_of(PreviewStore::Tint t) {
    if (t == PreviewStore::Tint::Blue) return BLUE;
    if (t == PreviewStore::Tint::LeftOut) return RED;
    if (t == PreviewStore::Tint::Doubtful) return ORANGE;
    return {};
}

class PreviewRowsTest : public DataTableTest {
protected:
    void SetUp() override {
        DataTableTest::SetUp();
        store = sample();
        // The table as the page filled it with each row's record.
        by_records = new DataTable(&host, kColumns, true);
        for (std::size_t i = 0; i < store.size(); ++i)
            by_records->add_row(store.record(i), static_cast<std::int64_t>(i),
                                color_of(store.tint(i)));
        in_place = checked_table(kColumns);
        in_place->model()->show_rows(std::make_unique<PreviewRows>(store, kColumns));
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    PreviewStore store;
    DataTable* by_records = nullptr;
    DataTable* in_place = nullptr;
};

TEST_F(PreviewRowsTest, ShowsAndSortsEveryColumnAsTheRecordsDo) {
    ASSERT_EQ(in_place->model()->rowCount(), static_cast<int>(store.size()));
    EXPECT_EQ(snapshot(in_place), snapshot(by_records));
    EXPECT_EQ(in_place->get_selected(), by_records->get_selected());
    EXPECT_EQ(in_place->cell_text(0, 3), QStringLiteral("1,234.57"));
    EXPECT_EQ(in_place->cell_text(8, 7), QStringLiteral("00225C289"));
    EXPECT_EQ(in_place->text_color(5), QColor(RED));
    EXPECT_EQ(in_place->text_color(6), QColor(ORANGE));
    EXPECT_EQ(in_place->text_color(12), QColor(BLUE));
    EXPECT_EQ(in_place->text_color(0), QColor(GRAY));
    expect_sorted_alike(in_place, by_records);
}

// Ticks live in the store: a toggle in the sorted view reaches its row, check-all reaches all.
TEST_F(PreviewRowsTest, TicksFollowTheirRowsIntoTheStore) {
    QSignalSpy spy(in_place, &DataTable::toggled);
    in_place->model()->sort(4, Qt::DescendingOrder);  // Monto
    settle();
    const int view_row = 0;
    const int row = in_place->model()->added_row(view_row);
    EXPECT_EQ(store.monto(static_cast<std::size_t>(row)), 12000);
    const bool before = store.ticked(static_cast<std::size_t>(row));
    QTest::mouseClick(in_place->body->viewport(), Qt::LeftButton, {},
                      in_place->body->visualRect(in_place->model()->index(view_row, 0)).center());
    EXPECT_EQ(store.ticked(static_cast<std::size_t>(row)), !before);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<std::int64_t>(), row);
    EXPECT_EQ(in_place->get_selected(), store.ticked_ids());
    EXPECT_EQ(in_place->model()->state_of(row), !before);
    EXPECT_EQ(in_place->model()->state_of(99), std::nullopt);

    in_place->set_all(false);
    EXPECT_TRUE(store.ticked_ids().empty());
    EXPECT_EQ(in_place->model()->index(3, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    in_place->set_all(true);
    EXPECT_EQ(store.ticked_ids().size(), store.size());
}

// Rows added to the store reach the view when the model is told, in their sorted places; a clear
// of the table forgets them until the store is filled again.
TEST_F(PreviewRowsTest, RowsAddedLaterAndAClear) {
    in_place->model()->sort(3, Qt::AscendingOrder);  // Nombre
    const auto n = static_cast<int>(store.size());
    store.add_empresa(PreviewStore::EMPTY_TEXT, store.intern("J2"), store.intern("AAA"), 1, 0,
                      PreviewStore::EMPTY_TEXT, PreviewStore::EMPTY_TEXT);
    in_place->model()->rows_added();
    settle();
    ASSERT_EQ(in_place->model()->rowCount(), n + 1);
    EXPECT_EQ(in_place->model()->index(0, 3).data().toString(), QStringLiteral("AAA"));
    in_place->clear();
    store.clear();
    settle();
    EXPECT_EQ(in_place->model()->rowCount(), 0);
    EXPECT_TRUE(in_place->get_selected().empty());
    store = sample();
    in_place->model()->rows_added();
    settle();
    EXPECT_EQ(snapshot(in_place).size(), static_cast<qsizetype>(store.size()));
}

}  // namespace
}  // namespace quorvi::testing
