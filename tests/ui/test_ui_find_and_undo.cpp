// Finding lines and taking back a delete: the search strips of the Withholdings and XML pages
// (name, RIF, invoice, code, ticked or not, case and accents aside), bulk ticks on the lines shown,
// the line dialog's beneficiary picker, "Deshacer" after a delete, and the backups taken on
// request and before "Eliminar Todo".

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTableView>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/config_page.h"
#include "ui/withholdings_page.h"
#include "ui/xml_page.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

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

// --- Undo ----------------------------------------------------------------------------------------

// Deleted lines come back whole with "Deshacer" or Ctrl+Z, newest delete first, ids, ticks and
// figures as they were, also after visiting another page and another period.
TEST_F(FindTest, DeletedLinesComeBackWithDeshacer) {
    const auto before = get_retenciones_periodo(march_);
    App& w = open("retenciones");
    auto* undo = in_content<QPushButton>(QStringLiteral("ret_deshacer"));
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(undo->accessibleName().isEmpty());

    // Two deletes: the highlighted F-4 (unticked), then everything.
    DataTable* t = lines("ret");
    t->flush();
    t->body->selectionModel()->select(
        t->model()->index(3, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialogs.answers = {true, true};
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar_sel")), Qt::LeftButton);
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(get_retenciones_periodo(march_).empty());
    undo = in_content<QPushButton>(QStringLiteral("ret_deshacer"));
    EXPECT_TRUE(undo->isEnabled());

    // Another period and page meanwhile: the undo still knows where the lines were.
    get_or_create_periodo(2025, 4);
    w._on_per_chg(QStringLiteral("202504"));
    settle();
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_deshacer")), Qt::LeftButton);
    settle();
    EXPECT_EQ(status(), QStringLiteral("3 lineas restauradas en el periodo 202503"));
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 3u);

    w._on_per_chg(QStringLiteral("202503"));
    settle();
    lines("ret")->body->setFocus();
    QTest::keyClick(lines("ret")->body, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(status(), QStringLiteral("1 linea restaurada"));
    const auto after = get_retenciones_periodo(march_);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        for (const char* k : {"id", "beneficiario_id", "numero_factura", "monto_operacion",
                              "monto_retenido", "sustraendo", "seleccionado", "created_at"})
            EXPECT_EQ(after[i].get_text(k), before[i].get_text(k)) << k;
    EXPECT_EQ(shown("ret"), strings({"F-1", "F-2", "A-77", "F-4"}));
    EXPECT_FALSE(in_content<QPushButton>(QStringLiteral("ret_deshacer"))->isEnabled());

    // Nothing left to undo.
    QTest::keyClick(lines("ret")->body, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("No hay eliminaciones que deshacer"));
    EXPECT_TRUE(dialogs.messages().empty());
}

// Lines that are back already (a backup restored after the delete holds them) cannot come back a
// second time: the undo fails with an error and writes nothing.
TEST_F(FindTest, AnUndoThatCannotBeDoneWritesNothing) {
    App& w = open("retenciones");
    dialogs.answers = {true};
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar")), Qt::LeftButton);
    settle();
    ASSERT_EQ(listar_backups().size(), 1u);
    restaurar_backup(listar_backups()[0].path);
    w.reload_data();
    settle();
    ASSERT_EQ(get_retenciones_periodo(march_).size(), 4u);
    dialogs.reset();
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_deshacer")), Qt::LeftButton);
    settle();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.last().text.startsWith(
        QStringLiteral("No se pudieron reponer las lineas eliminadas")))
        << dialogs.last().text.toStdString();
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 4u);
}

// "Eliminar Todo" backs the database up before it deletes; "Crear copia ahora" backs it up on
// request and lists the new copy first.
TEST_F(FindTest, BackupsBeforeEliminarTodoAndOnRequest) {
    App& w = open("retenciones");
    dialogs.answers = {false};
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar")), Qt::LeftButton);
    EXPECT_TRUE(listar_backups().empty());  // No: nothing deleted, no copy
    dialogs.answers = {true};
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar")), Qt::LeftButton);
    settle();
    ASSERT_EQ(listar_backups().size(), 1u);
    EXPECT_EQ(listar_backups()[0].lineas, 4);
    EXPECT_TRUE(get_retenciones_periodo(march_).empty());

    set_clock([] { return make_tm(2025, 3, 15, 11, 30, 0); });
    w._nav(QStringLiteral("config"));
    settle();
    auto* config = qobject_cast<ConfigPage*>(app->page());
    config->open_backups();
    QDialog* d = config->backups_dialog();
    ASSERT_TRUE(d);
    auto* crear = d->findChild<QPushButton*>(QStringLiteral("crear_copia"));
    ASSERT_TRUE(crear);
    EXPECT_FALSE(crear->accessibleName().isEmpty());
    QTest::mouseClick(crear, Qt::LeftButton);
    settle();
    ASSERT_EQ(listar_backups().size(), 2u);
    auto* list = d->findChild<DataTable*>(QStringLiteral("backups_tabla"));
    ASSERT_EQ(list->n(), 2);
    EXPECT_EQ(list->cell_text(0, 0), QStringLiteral("2025-03-15 11:30:00"));
    EXPECT_EQ(list->cell_text(0, 2), QStringLiteral("0"));
    EXPECT_EQ(list->body->currentIndex().row(), 0);
    EXPECT_TRUE(dialogs.messages().empty());
}

}  // namespace
}  // namespace quorvi::testing
