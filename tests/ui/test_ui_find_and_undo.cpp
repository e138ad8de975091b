// Finding lines: the search strips of the Withholdings and XML pages (name, RIF, invoice, code,
// ticked or not, case and accents aside), bulk ticks on the lines shown, and the line dialog's
// beneficiary picker.

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTableView>
#include <string>
#include <vector>

#include "ui/withholdings_page.h"
#include "ui/xml_page.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {


class FindTest : public UiTest {
protected:
    // March 2025: four lines of three beneficiaries; the last one unticked.
    void SetUp() override {
        UiTest::SetUp();
        init_db();
        update_config({{"rif_agente", std::string("J123456789")}});
        march_ = get_or_create_periodo(2025, 3).get_int("id");
        const auto nunez = get_or_create_beneficiario("V111111111", "NUÑEZ ANA").get_int("id");
        const auto perez = get_or_create_beneficiario("V222222222", "PÉREZ JOSÉ").get_int("id");
        const auto sumi =
            get_or_create_beneficiario("J405060708", "SUMINISTROS C.A.").get_int("id");
        insertar_retencion(march_, nunez, "F-1", "C-1", "01/03/2025", "002", 1000, 3, 0, 107.5);
        insertar_retencion(march_, perez, "F-2", "C-2", "02/03/2025", "002", 9000, 3, 162.5, 107.5);
        insertar_retencion(march_, sumi, "A-77", "C-3", "03/03/2025", "055", 5000, 2, 100, 0);
        insertar_retencion(march_, nunez, "F-4", "C-4", "04/03/2025", "002", 2000, 3, 0, 107.5);
        toggle_seleccion(4, false);
    }
    App& open(const char* page) {
        App& w = start_active();
        w._nav(QString::fromLatin1(page));
        settle();
        return w;
    }
    DataTable* lines(const char* page) const {
        return in_content<DataTable>(QString::fromLatin1(page) + QStringLiteral("_tabla"));
    }
    QLineEdit* search(const char* page) const {
        return in_content<QLineEdit>(QString::fromLatin1(page) + QStringLiteral("_buscar"));
    }
    QComboBox* marks(const char* page) const {
        return in_content<QComboBox>(QString::fromLatin1(page) + QStringLiteral("_marcas"));
    }
    // The invoices shown, in view order.
    QStringList shown(const char* page) const {
        DataTable* t = lines(page);
        t->flush();
        int col = 0;
        while (t->cols[static_cast<std::size_t>(col)].key != "numero_factura") ++col;
        QStringList out;
        for (int v = 0; v < t->model()->rowCount(); ++v)
            out << t->cell_text(t->model()->added_row(v), col);
        return out;
    }
    std::vector<std::int64_t> stored_ticks() const {
        std::vector<std::int64_t> out;
        for (const auto& r : get_retenciones_periodo(march_))
            if (r.get_int("seleccionado")) out.push_back(r.get_int("id"));
        return out;
    }
    QString status() const { return app->sbar->left_text(); }

    std::int64_t march_ = 0;
};

// Typed in the search, each text keeps the lines it names; the choice of ticked or unticked lines
// narrows them further. Both pages search alike.
TEST_F(FindTest, SearchKeepsTheLinesItNamesOnBothPages) {
    const struct {
        const char* text;
        int marks;  // 0 Todas, 1 Marcadas, 2 Sin marcar
        QStringList facturas;
    } cases[] = {
        {"", 0, strings({"F-1", "F-2", "A-77", "F-4"})},
        {"nunez", 0, strings({"F-1", "F-4"})},  // a name without its tilde
        {"josé", 0, strings({"F-2"})},          // with an accent the stored name lacks
        {"jose", 0, strings({"F-2"})},
        {"J-40506070-8", 0, strings({"A-77"})},  // a RIF with hyphens
        {"a-77", 0, strings({"A-77"})},          // an invoice
        {"055", 0, strings({"A-77"})},           // a concept code
        {"  ", 0, strings({"F-1", "F-2", "A-77", "F-4"})},
        {"nunez", 1, strings({"F-1"})},
        {"", 2, strings({"F-4"})},
        {"zzz", 0, {}},
    };
    for (const char* page : {"ret", "xml"}) {
        SCOPED_TRACE(page);
        open(page == std::string("ret") ? "retenciones" : "genxml");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            marks(page)->setCurrentIndex(c.marks);
            search(page)->setText(QString::fromUtf8(c.text));
            EXPECT_EQ(shown(page), c.facturas);
        }
        // Ctrl+F goes to the search.
        QTest::keyClick(app.get(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), search(page));
        app.reset();
        settle();
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// A line changed while the search is on (a delete, an edit) leaves the filter as it was.
TEST_F(FindTest, SearchHoldsThroughARefill) {
    open("retenciones");
    search("ret")->setText(QStringLiteral("nunez"));
    auto* p = qobject_cast<WithholdingsPage*>(app->page());
    p->refresh();
    EXPECT_EQ(shown("ret"), strings({"F-1", "F-4"}));
    EXPECT_EQ(in_content<QLabel>(QStringLiteral("ret_mostrando"))->text(),
              QStringLiteral("2 de 4"));
}

// With a search on, bulk ticks (Ctrl+A, Ctrl+Shift+A, "Selec. Todos", "Deselec. Todos") store
// the lines shown only; without one, every line of the period.
TEST_F(FindTest, BulkTicksActOnTheLinesShown) {
    open("retenciones");
    search("ret")->setText(QStringLiteral("nunez"));
    lines("ret")->body->setFocus();
    QTest::keyClick(lines("ret")->body, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(stored_ticks(), (std::vector<std::int64_t>{1, 2, 3, 4}));
    QTest::keyClick(lines("ret")->body, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored_ticks(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(in_content<QLabel>(QStringLiteral("ret_sel_registros"))->text(),
              QStringLiteral("Seleccionados: 2"));

    app->_nav(QStringLiteral("genxml"));
    settle();
    search("xml")->setText(QStringLiteral("055"));
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("xml_desel_todos")), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored_ticks(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(shown("xml"), strings({"A-77"}));  // the search holds after the refill
    search("xml")->clear();
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("xml_sel_todos")), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored_ticks(), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

// The line dialog's picker lists "NUÑEZ ANA" for "nunez", and "Guardar" files the line under her
// when the text typed names her alone.
TEST_F(FindTest, BeneficiaryPickerFindsNamesWithoutAccents) {
    open("retenciones");
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_nueva")), Qt::LeftButton);
    auto* p = qobject_cast<WithholdingsPage*>(app->page());
    QDialog* d = p->line_dialog();
    ASSERT_TRUE(d);
    auto* benef = d->findChild<QComboBox*>(QStringLiteral("benef"));
    QTest::keyClicks(benef->lineEdit(), QStringLiteral("nunez"));
    QCompleter* c = benef->completer();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->completionModel()->rowCount(), 1);
    EXPECT_EQ(c->completionModel()->index(0, 0).data().toString(),
              QStringLiteral("V111111111 - NUÑEZ ANA"));
    EXPECT_TRUE(c->popup()->isVisible());
    d->findChild<QLineEdit*>(QStringLiteral("factura"))->setText(QStringLiteral("F-9"));
    d->findChild<QLineEdit*>(QStringLiteral("fecha"))->setText(QStringLiteral("09/03/2025"));
    d->findChild<QLineEdit*>(QStringLiteral("monto"))->setText(QStringLiteral("100"));
    c->popup()->hide();
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("guardar")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(dialogs.shown.empty());
    const auto all = get_retenciones_periodo(march_);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(get_retencion(all.back().get_int("id")).get_text("nombre"), "NUÑEZ ANA");
}

}  // namespace
}  // namespace quorvi::testing
