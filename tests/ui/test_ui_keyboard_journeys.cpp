// Whole tasks done with the keyboard alone, as a user without a mouse does them: every step is a
// key press on the widget that has the focus, and the focus only moves by Tab or a shortcut.

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <filesystem>

#include "ui_fixture.h"
#include "workbook_writer.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;

class KeyboardJourneyTest : public UiTest {
protected:
    static QWidget* focus() { return QApplication::focusWidget(); }
    // Presses `key` on the focused widget.
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_TRUE(focus());
        QTest::keyClick(focus(), key, mods);
        settle();
    }
    // Presses Tab until `target` has the focus; fails when a whole round of the window's focus
    // chain does not reach it.
    static void tab_to(QWidget* target) {
        ASSERT_TRUE(target);
        for (int i = 0; i < 60 && focus() != target; ++i) press(Qt::Key_Tab);
        ASSERT_EQ(focus(), target) << target->objectName().toStdString();
    }
    // Tab into a table lands on its body, the view that takes the keys.
    static void tab_into(DataTable* t) {
        ASSERT_TRUE(t);
        tab_to(t->body);
    }
    // Opens the page of sidebar position `n` (1 to 8) with Ctrl+n.
    void open_page(App& w, int n) {
        QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_0 + n), Qt::ControlModifier);
        settle();
    }
    DataTable* table(const char* name) const {
        return in_content<DataTable>(QString::fromUtf8(name));
    }
    static std::vector<bool> ticks(const DataTable* t) {
        std::vector<bool> out;
        for (int r = 0; r < t->n(); ++r) out.push_back(t->row_checked(r));
        return out;
    }
    static QStringList column(const DataTable* t, int c) {
        QStringList out;
        for (int r = 0; r < t->n(); ++r) out << t->cell_text(r, c);
        return out;
    }
    static int column_of(const DataTable* t, const char* key) {
        for (std::size_t c = 0; c < t->cols.size(); ++c)
            if (t->cols[c].key == key) return static_cast<int>(c);
        return -1;
    }
    // March 2025 lines of three beneficiaries, every one ticked.
    std::int64_t seed_march() {
        init_db();
        const std::int64_t march = get_or_create_periodo(2025, 3).get_int("id");
        struct Line {
            const char* rif;
            const char* nombre;
            const char* fac;
            double monto, ret;
        };
        for (const Line& l : {Line{"V111111111", "PEREZ MARIA", "F-1", 1500.0, 45.0},
                              Line{"J222222222", "SUMINISTROS C.A.", "A-7", 52340.75, 1046.82},
                              Line{"V333333333", "GOMEZ ANA", "F-3", 980.5, 29.42}}) {
            const auto b = get_or_create_beneficiario(l.rif, l.nombre);
            insertar_retencion(march, b.get_int("id"), l.fac, l.fac, "05/03/2025", "002", l.monto,
                               3, l.ret, 0);
        }
        return march;
    }
};

// Load a workbook, untick its second row and import: only the ticked rows are stored.
TEST_F(KeyboardJourneyTest, UntickAPreviewLineAndImport) {
    const fs::path book = base() / "pagos.xlsx";
    {
        WorkbookWriter wb(book);
        auto s = wb.add_sheet("5-3-2025");
        s.text(11, 1, "BENEFICIARIO").text(11, 2, "RIF").text(11, 5, "MONTO");
        s.text(12, 1, "Perez Maria").text(12, 2, "V123456789").number(12, 5, 15000.0);
        s.text(13, 1, "Gomez Ana").text(13, 2, "V112223334").number(13, 5, 3100.0);
        s.text(14, 1, "Luis Rojas").text(14, 2, "V098765432").number(14, 5, 8200.0);
        wb.close();
    }
    App& w = start_active();
    open_page(w, 4);
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focus()->objectName(), QStringLiteral("ipath"));
    QTest::keyClicks(focus(), qpath(book));
    tab_to(in_content<QPushButton>(QStringLiteral("cargar")));
    press(Qt::Key_Space);
    DataTable* preview = table("itbl");
    ASSERT_EQ(preview->n(), 3);

    tab_into(preview);
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    EXPECT_EQ(ticks(preview), (std::vector<bool>{true, false, true}));

    tab_to(in_content<QPushButton>(QStringLiteral("importar")));
    press(Qt::Key_Space);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("2 registros importados"));
    QStringList names;
    for (const auto& r : get_retenciones_periodo(app->cur_periodo->get_int("id")))
        names << QString::fromStdString(r.get_text("nombre"));
    names.sort();
    EXPECT_EQ(names, strings({"LUIS ROJAS", "PEREZ MARIA"}));
}

// Untick a line on Withholdings: the tick is stored at once and the XML page shows it unticked;
// Ctrl+A on the XML page ticks every line again.
TEST_F(KeyboardJourneyTest, UntickAWithholdingAndSeeItOnTheXmlPage) {
    const std::int64_t march = seed_march();
    App& w = start_active();
    open_page(w, 5);
    DataTable* lines = table("ret_tabla");
    ASSERT_EQ(lines->n(), 3);
    tab_into(lines);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    EXPECT_EQ(ticks(lines), (std::vector<bool>{true, true, false}));
    const std::int64_t unticked = lines->row_id(2);

    open_page(w, 6);
    DataTable* xml = table("xml_tabla");
    ASSERT_EQ(xml->n(), 3);
    for (int r = 0; r < xml->n(); ++r)
        EXPECT_EQ(xml->row_checked(r), xml->row_id(r) != unticked) << r;

    tab_into(xml);
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(ticks(xml), (std::vector<bool>{true, true, true}));
    for (const auto& r : get_retenciones_periodo(march)) EXPECT_EQ(r.get_int("seleccionado"), 1);
}

// Move to the amount column and sort by it with Alt+Up (ascending) and Alt+Down (descending);
// the boxes follow their rows.
TEST_F(KeyboardJourneyTest, SortTheWithholdingsByAmount) {
    seed_march();
    App& w = start_active();
    open_page(w, 5);
    DataTable* lines = table("ret_tabla");
    ASSERT_EQ(lines->n(), 3);
    const int monto = column_of(lines, "mfmt");
    ASSERT_GE(monto, 0);
    tab_into(lines);
    press(Qt::Key_Space);  // unticks the first line (PEREZ MARIA, 1,500.00)
    QTableView* view = lines->body;
    const int view_col = monto + lines->first_text_column();
    for (int i = 0; i < 20 && view->currentIndex().column() < view_col; ++i) press(Qt::Key_Right);
    ASSERT_EQ(view->currentIndex().column(), view_col);

    auto shown = [&] {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, view_col).data().toString();
        return out;
    };
    auto shown_ticks = [&] {
        std::vector<bool> out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out.push_back(view->model()->index(r, 0).data(Qt::CheckStateRole).toInt() ==
                          Qt::Checked);
        return out;
    };
    press(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(shown(), strings({"980.50", "1,500.00", "52,340.75"}));
    EXPECT_EQ(shown_ticks(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(view->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    press(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(shown(), strings({"52,340.75", "1,500.00", "980.50"}));
    EXPECT_EQ(shown_ticks(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(view->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

}  // namespace
}  // namespace quorvi::testing
