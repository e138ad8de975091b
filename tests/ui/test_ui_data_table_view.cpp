// DataTable as seen: the header strip and its line-up with the cells, column widths, tooltips.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <numeric>

#include "data_table_fixture.h"
#include "ui/data_table.h"
#include "ui/palette.h"

namespace quorvi::testing {
namespace {

class DataTableViewTest : public DataTableTest {
protected:
    // A checked table of `rows` rows with a stretching "nombre" column, `width` wide.
    DataTable* named_table(int width, int rows = 3) {
        DataTable* t = checked_table({{"a", "A", 80}, {"nombre", "Nombre", 160}, {"c", "C", 60}});
        t->setGeometry(0, 0, width, 300);
        for (int i = 0; i < rows; ++i)
            t->add_row(rec({{"a", std::string("a") + std::to_string(i)},
                            {"nombre", std::string("NOMBRE ") + std::to_string(i)},
                            {"c", std::int64_t{i}}}));
        settle();
        return t;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    static QHeaderView* header(const DataTable* t) { return t->body->horizontalHeader(); }
    static std::vector<int> widths(const DataTable* t) {
        std::vector<int> out;
        for (int s = 0; s < header(t)->count(); ++s) out.push_back(header(t)->sectionSize(s));
        return out;
    }
    static bool scrolls(const DataTable* t) { return t->body->horizontalScrollBar()->isVisible(); }
};

TEST_F(DataTableViewTest, HeaderIsTheViewsOwnStrip) {
    DataTable* t = named_table(600);
    ASSERT_EQ(t->hdr, header(t));
    EXPECT_TRUE(t->hdr->isVisible());
    EXPECT_EQ(t->hdr->height(), 30);
    EXPECT_TRUE(t->hdr->font().bold());
    EXPECT_EQ(t->hdr->font().pixelSize(), 11);
    QStringList titles;
    for (int s = 0; s < header(t)->count(); ++s)
        titles << t->model()->headerData(s, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Sel"), QStringLiteral("A"),
                                   QStringLiteral("Nombre"), QStringLiteral("C"), QString()}));
    EXPECT_EQ(t->body->rowHeight(0), 26);
    EXPECT_EQ(t->body->verticalHeader()->isVisible(), false);

    // TBL_HDR behind the titles, NAVY titles, the strip on the table's top edge inset by 1.
    EXPECT_EQ(t->hdr->mapTo(t, QPoint(0, 0)), QPoint(1, 1));
    const QImage img = t->hdr->grab().toImage();
    EXPECT_EQ(img.pixelColor(2, 2), QColor(TBL_HDR));
    EXPECT_EQ(img.pixelColor(img.width() - 2, 28), QColor(TBL_HDR));
    auto navy_between = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.pixelColor(x, y) == QColor(NAVY)) return true;
        return false;
    };
    EXPECT_TRUE(navy_between(14, 34));   // "Sel", centred over the boxes (4 + 40 / 2 = 24)
    EXPECT_FALSE(navy_between(0, 10));   // nothing left of it
    EXPECT_TRUE(navy_between(50, 60));   // "A", 6 after its column's edge at 44
    EXPECT_FALSE(navy_between(44, 50));  // the gap before it
}

// At any width and scroll position a title starts where the texts of its column start.
TEST_F(DataTableViewTest, TitlesLineUpWithTheirCells) {
    struct Case {
        const char* name;
        int width;
        int rows;
        bool scrolled;
    };
    const Case cases[] = {
        {"narrow, at the left", 250, 3, false},
        {"narrow, scrolled to the right", 250, 3, true},
        {"narrow with a vertical bar, scrolled", 250, 40, true},
        {"wide", 1090, 40, false},
        {"very wide", 1900, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable* t = named_table(c.width, c.rows);
        if (c.scrolled) {
            auto* bar = t->body->horizontalScrollBar();
            ASSERT_GT(bar->maximum(), 0);
            bar->setValue(bar->maximum());
            settle();
        }
        for (int s = 0; s + 1 < header(t)->count(); ++s) {
            const int title_x =
                t->hdr->mapTo(t, QPoint(header(t)->sectionViewportPosition(s), 0)).x();
            const int cell_x =
                t->body->viewport()->mapTo(t, QPoint(t->body->columnViewportPosition(s), 0)).x();
            EXPECT_EQ(title_x, cell_x) << s;
            EXPECT_EQ(header(t)->sectionSize(s), t->body->columnWidth(s)) << s;
        }
        EXPECT_EQ(t->hdr->width(), t->body->viewport()->width());
        delete t;
    }
}

// Sections: boxes 44, A 6 + 80, Nombre 6 + 160, C 6 + 60, the filler. With few rows the viewport
// is the table less its 1-pixel frame on each side. The main window's first width is 1180.
TEST_F(DataTableViewTest, NameColumnGrowsWithTheWindowAndNarrowTablesScroll) {
    struct Case {
        const char* name;
        int window;
        int table;
        std::vector<int> sections;
        bool scroll;
    };
    const Case cases[] = {
        {"narrower than its columns", 600, 300, {44, 86, 166, 66, 0}, true},
        {"just wide enough", 600, 364, {44, 86, 166, 66, 0}, false},
        {"wider, window at most its first width", 1180, 1000, {44, 86, 166, 66, 636}, false},
        {"window grown by 300", 1480, 1000, {44, 86, 466, 66, 336}, false},
        {"window grown beyond the room", 1980, 1000, {44, 86, 802, 66, 0}, false},
        {"grown window, narrow table", 1980, 300, {44, 86, 166, 66, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.resize(c.window, 400);
        DataTable* t = named_table(c.table);
        EXPECT_EQ(widths(t), c.sections);
        EXPECT_EQ(scrolls(t), c.scroll);
        delete t;
    }

    // The name column follows the window as it grows and shrinks.
    host.resize(1180, 400);
    DataTable* t = named_table(1000);
    host.resize(1380, 400);
    settle();
    EXPECT_EQ(widths(t), (std::vector<int>{44, 86, 366, 66, 436}));
    host.resize(1000, 400);
    t->resize(300, 300);
    settle();
    EXPECT_EQ(widths(t), (std::vector<int>{44, 86, 166, 66, 0}));
    EXPECT_TRUE(scrolls(t));

    // Without a name column the columns keep their widths in any window.
    host.resize(1980, 400);
    DataTable plain(&host, {{"a", "A", 80}, {"b", "B", 60}});
    plain.setGeometry(0, 0, 400, 200);
    plain.show();
    settle();
    EXPECT_EQ(widths(&plain), (std::vector<int>{86, 66, 246}));
}

TEST_F(DataTableViewTest, StretchFlagChoosesTheGrowingColumn) {
    host.resize(1280, 400);
    DataTable t(&host, {{"nombre", "Nombre", 100}, {"obs", "Obs.", 100, CellFormat::AsIs, true}});
    t.setGeometry(0, 0, 500, 200);
    t.show();
    settle();
    EXPECT_EQ(widths(&t), (std::vector<int>{106, 206, 186}));
}

TEST_F(DataTableViewTest, UserResizesKeepTheirWidthsAndScrollWhenWider) {
    host.resize(1480, 400);  // grown by 300
    DataTable* t = named_table(1000);
    QHeaderView* h = header(t);
    ASSERT_EQ(widths(t), (std::vector<int>{44, 86, 466, 66, 336}));
    h->resizeSection(1, 500);  // A wider: the name column keeps what room is left
    settle();
    EXPECT_EQ(widths(t), (std::vector<int>{44, 500, 388, 66, 0}));
    h->resizeSection(3, 5);  // no narrower than 20
    settle();
    EXPECT_EQ(widths(t), (std::vector<int>{44, 500, 434, 20, 0}));
    EXPECT_FALSE(scrolls(t));
    h->resizeSection(2, 1500);  // the name column wider than the table: it scrolls
    settle();
    EXPECT_EQ(widths(t)[2], 1500);
    EXPECT_TRUE(scrolls(t));
    h->resizeSection(2, 400);  // narrower than the room: the user's width stays
    settle();
    EXPECT_EQ(widths(t), (std::vector<int>{44, 500, 400, 20, 34}));
    EXPECT_FALSE(scrolls(t));
    host.resize(1380, 400);  // the window shrinks by 100: so does the name column
    settle();
    EXPECT_EQ(widths(t), (std::vector<int>{44, 500, 300, 20, 134}));
}

TEST_F(DataTableViewTest, CutTextsShowInFullAsTooltips) {
    DataTable* t = checked_table({{"a", "A", 60}});
    t->setGeometry(0, 0, 300, 200);
    const QString long_text = QStringLiteral("UN NOMBRE MUY LARGO QUE NO CABE");
    t->add_row(rec({{"a", long_text.toStdString()}}));
    t->add_row(rec({{"a", std::string("CORTO")}}));
    settle();
    auto tip_at = [&](int row, int col) {
        // A hidden tooltip lingers a moment before it goes.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const QRect r = t->body->visualRect(t->model()->index(row, col));
        QWidget* vp = t->body->viewport();
        QHelpEvent e(QEvent::ToolTip, r.center(), vp->mapToGlobal(r.center()));
        QApplication::sendEvent(vp, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tip_at(0, 1), long_text);
    EXPECT_EQ(tip_at(1, 1), QString());
    EXPECT_EQ(tip_at(0, 0), QString());  // the box
    header(t)->resizeSection(1, 400);    // wide enough now
    EXPECT_EQ(tip_at(0, 1), QString());
}

// The table of the XML page rendered at the narrowest and a wide window: in the picture each title
// starts where its column's texts start. The pictures stay in the temporary folder to look at.
TEST_F(DataTableViewTest, RenderedTitlesAndTextsLineUp) {
    const std::vector<Column> cols = {
        {"seq", "#", 35},          {"fecha", "Fecha", 80}, {"rif", "RIF", 100},
        {"nombre", "Nombre", 160}, {"fac", "Factura", 90}, {"ctl", "Control", 90},
        {"cod", "Cod", 40},        {"monto", "Monto", 90}, {"pct", "%", 30}};
    for (int width : {1000, 1920}) {
        SCOPED_TRACE(width);
        QWidget window;
        window.resize(width, 420);
        auto* t = new DataTable(&window, cols, true);
        t->setGeometry(0, 0, width, 420);
        for (int i = 0; i < 20; ++i)
            t->add_row(
                rec({{"seq", std::int64_t{i + 1}},
                     {"fecha", std::string("15/01/2025")},
                     {"rif", std::string("V12345678") + std::to_string(i % 10)},
                     {"nombre", std::string(i % 3 ? "PEREZ GARCIA MARIA" : "SUMINISTROS C.A.")},
                     {"fac", std::string("F-") + std::to_string(1000 + i)},
                     {"ctl", std::string("00-") + std::to_string(2000 + i)},
                     {"cod", std::string("002")},
                     {"monto", std::string("1,234.56")},
                     {"pct", std::string("3")},
                     {"_sel", std::int64_t{i % 4 != 1}}}),
                std::nullopt, i % 5 == 0 ? BLUE : QString());
        window.show();
        settle();
        const QImage img = window.grab().toImage();
        img.save(QStringLiteral("%1/quorvi_data_table_%2.png").arg(QDir::tempPath()).arg(width));

        // The first column of dark (title or text) pixels within a section, in a band of rows.
        auto first_ink = [&](int x0, int x1, int y0, int y1) {
            for (int x = x0; x < x1; ++x)
                for (int y = y0; y < y1; ++y)
                    if (qGray(img.pixel(x, y)) < 160) return x;
            return -1;
        };
        const QPoint origin = t->body->viewport()->mapTo(&window, QPoint(0, 0));
        const int strip_top = t->hdr->mapTo(&window, QPoint(0, 0)).y();
        const int row_top = origin.y() + t->body->rowViewportPosition(1);  // a GRAY row
        for (int s = 1; s <= static_cast<int>(cols.size()); ++s) {
            const int x0 = origin.x() + t->body->columnViewportPosition(s);
            const int x1 = x0 + std::min(t->body->columnWidth(s), 40);
            const int title = first_ink(x0, x1, strip_top, strip_top + 30);
            const int text = first_ink(x0, x1, row_top, row_top + 26);
            ASSERT_GE(title, 0) << s;
            ASSERT_GE(text, 0) << s;
            EXPECT_NEAR(title, text, 2) << s;
            EXPECT_NEAR(title - x0, 6, 2) << s;  // 6 after the column's edge
        }
    }
}

}  // namespace
}  // namespace quorvi::testing
