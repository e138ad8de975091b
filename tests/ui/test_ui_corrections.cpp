// Correcting the month from the window: lines edited, added and deleted on the Withholdings page,
// totals that follow the ticks, declared periods, beneficiaries edited and deactivated, and a
// backup restored from the Configuration page.

#include <SQLiteCpp/SQLiteCpp.h>
#include <QAccessible>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ui/beneficiaries_page.h"
#include "ui/config_page.h"
#include "ui/withholdings_page.h"
#include "ui/xml_page.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class CorrectionsTest : public UiTest {
protected:
    // March 2025 (current at start, tax unit 43): two lines, listed id 2 then id 1.
    void seed() {
        init_db();
        // A real agent: the seed's example RIF would be asked about before every declaration.
        update_config({{"rif_agente", std::string("J123456789")}});
        march_ = get_or_create_periodo(2025, 3).get_int("id");
        perez_ = get_or_create_beneficiario("V111111111", "PEREZ MARIA").get_int("id");
        sumi_ = get_or_create_beneficiario("J222222222", "SUMINISTROS C.A.").get_int("id");
        insertar_retencion(march_, perez_, "F-1", "C-1", "02/03/2025", "002", 1500, 3, 0, 107.5);
        insertar_retencion(march_, sumi_, "A-7", "C-7", "01/03/2025", "055", 52340.75, 2, 1046.82,
                           0);
    }
    App& seeded(const char* page) {
        seed();
        App& w = start();
        w._nav(QString::fromUtf8(page));
        settle();
        return w;
    }

    WithholdingsPage* ret_page() const { return qobject_cast<WithholdingsPage*>(app->page()); }
    DataTable* ret_table() const { return in_content<DataTable>(QStringLiteral("ret_tabla")); }
    QString text_of(const char* label) const {
        auto* l = in_content<QLabel>(QString::fromUtf8(label));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Makes a view row current and presses Enter on it, as a user editing it does.
    QDialog* enter_on(int view_row) {
        DataTable* t = ret_table();
        t->flush();
        t->body->setCurrentIndex(t->model()->index(view_row, 2));
        QTest::keyClick(t->body, Qt::Key_Return);
        return ret_page()->line_dialog();
    }
    template <typename T>
    static T* in(QDialog* d, const char* name) {
        return d->findChild<T*>(QString::fromUtf8(name));
    }
    static void press(QDialog* d, const char* name) {
        QTest::mouseClick(in<QPushButton>(d, name), Qt::LeftButton);
        settle();
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::int64_t march_ = 0, perez_ = 0, sumi_ = 0;
};

// --- Editing, adding and deleting lines ----------------------------------------------------------

TEST_F(CorrectionsTest, EnterOnALineEditsItWithTheWithholdingShownLiveAndStored) {
    App& w = seeded("retenciones");
    QDialog* d = enter_on(1);  // id 1, PEREZ MARIA
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Editar Linea"));
    EXPECT_EQ(in<QComboBox>(d, "benef")->currentText(), QStringLiteral("V111111111 - PEREZ MARIA"));
    EXPECT_EQ(in<QLineEdit>(d, "factura")->text(), QStringLiteral("F-1"));
    EXPECT_EQ(in<QLineEdit>(d, "fecha")->text(), QStringLiteral("02/03/2025"));
    EXPECT_EQ(in<QComboBox>(d, "codigo")->currentData().toString(), QStringLiteral("002"));
    EXPECT_EQ(in<QLineEdit>(d, "pct")->text(), QStringLiteral("3"));
    EXPECT_EQ(in<QLineEdit>(d, "monto")->text(), QStringLiteral("1,500.00"));
    EXPECT_EQ(in<QLabel>(d, "calculo")->text(),
              QStringLiteral("Retenido: Bs. 0.00  Sustraendo: Bs. 107.50"));

    in<QLineEdit>(d, "monto")->setText(QStringLiteral("10000"));
    EXPECT_EQ(in<QLabel>(d, "calculo")->text(),
              QStringLiteral("Retenido: Bs. 192.50  Sustraendo: Bs. 107.50"));
    in<QComboBox>(d, "codigo")
        ->setCurrentIndex(in<QComboBox>(d, "codigo")->findData(QStringLiteral("055")));
    EXPECT_EQ(in<QLabel>(d, "calculo")->text(),
              QStringLiteral("Retenido: Bs. 300.00  Sustraendo: Bs. 0.00"));
    in<QComboBox>(d, "codigo")
        ->setCurrentIndex(in<QComboBox>(d, "codigo")->findData(QStringLiteral("002")));
    press(d, "guardar");

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(ret_page()->line_dialog());
    const WithholdingRecord r = get_retencion(1);
    EXPECT_DOUBLE_EQ(r.get_double("monto_operacion"), 10000);
    EXPECT_DOUBLE_EQ(r.get_double("monto_retenido"), 192.50);
    EXPECT_EQ(ret_table()->cell_text(1, 8), QStringLiteral("192.50"));
    EXPECT_EQ(text_of("ret_retenido"), QStringLiteral("Retenido: Bs.1,239.32"));
    EXPECT_EQ(text_of("ret_sel_retenido"), QStringLiteral("Retenido: Bs.1,239.32"));
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Linea 1 modificada"));
}

// The amount withheld, worked out as the user types, reaches a screen reader: it is the
// description of the figure and of the rate entry (Qt announces each change of a description),
// while the figure's name says what it is; the amount entry's description says what it read.
TEST_F(CorrectionsTest, TheLiveWithholdingReachesAssistiveTechnology) {
    seeded("retenciones");
    QDialog* d = enter_on(1);
    ASSERT_TRUE(d);
    auto* calc = in<QLabel>(d, "calculo");
    auto* monto = in<QLineEdit>(d, "monto");
    monto->setFocus();
    monto->selectAll();
    QTest::keyClicks(monto, QStringLiteral("10000"));
    const QString live = QStringLiteral("Retenido: Bs. 192.50  Sustraendo: Bs. 107.50");
    EXPECT_EQ(calc->text(), live);
    EXPECT_EQ(monto->accessibleDescription(), QStringLiteral("Leido: Bs. 10,000.00"));
    for (QWidget* w :
         {static_cast<QWidget*>(calc), static_cast<QWidget*>(in<QLineEdit>(d, "pct"))}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Description), live) << w->objectName().toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(calc)->text(QAccessible::Name),
              QStringLiteral("Retencion calculada"));
    monto->clear();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(calc)->text(QAccessible::Description),
              QStringLiteral("Retenido: --"));
}

// After the configured tax unit changed, an edit that keeps the amount, the code and the rate keeps
// the withholding stored at the import; one that changes the amount works it out with the
// configured tax unit. The dialog shows which, live, and stores what it showed.
TEST_F(CorrectionsTest, AnEditNamesTheTaxUnitItWorksWithAndStoresWhatItShowed) {
    seed();
    update_config({{"valor_ut", 100.0}});
    App& w = start();
    w._nav(QStringLiteral("retenciones"));
    settle();

    QDialog* d = enter_on(1);  // id 1: 1,500 at 3 %, stored at a tax unit of 43
    ASSERT_TRUE(d);
    auto* ut = in<QLabel>(d, "ut");
    ASSERT_TRUE(ut);
    EXPECT_EQ(ut->accessibleName(), QStringLiteral("Unidad tributaria del calculo"));
    const QString kept = QStringLiteral(
        "Monto, codigo y % sin cambios: se conserva la retencion "
        "guardada");
    EXPECT_EQ(ut->text(), kept);
    in<QLineEdit>(d, "control")->setText(QStringLiteral("C-9"));
    EXPECT_EQ(in<QLabel>(d, "calculo")->text(),
              QStringLiteral("Retenido: Bs. 0.00  Sustraendo: Bs. 107.50"));
    press(d, "guardar");
    WithholdingRecord r = get_retencion(1);
    EXPECT_EQ(r.get_text("numero_control"), "C-9");
    EXPECT_DOUBLE_EQ(r.get_double("monto_retenido"), 0);
    EXPECT_DOUBLE_EQ(r.get_double("sustraendo"), 107.50);

    d = enter_on(1);
    ASSERT_TRUE(d);
    in<QLineEdit>(d, "monto")->setText(QStringLiteral("10000"));
    // Tax unit 100: sustraendo 250.00 at 3 %.
    EXPECT_EQ(in<QLabel>(d, "calculo")->text(),
              QStringLiteral("Retenido: Bs. 50.00  Sustraendo: Bs. 250.00"));
    EXPECT_EQ(in<QLabel>(d, "ut")->text(),
              QStringLiteral("Calculado con la UT de Configuracion: Bs. 100.00"));
    in<QLineEdit>(d, "monto")->setText(QStringLiteral("1500"));
    EXPECT_EQ(in<QLabel>(d, "ut")->text(), kept);
    in<QLineEdit>(d, "monto")->setText(QStringLiteral("10000"));
    press(d, "guardar");
    r = get_retencion(1);
    EXPECT_DOUBLE_EQ(r.get_double("monto_retenido"), 50.00);
    EXPECT_DOUBLE_EQ(r.get_double("sustraendo"), 250.00);
}

// The amount is taken written either way, and the dialog shows what it read; a stored amount shows
// in the amount format and, left as shown, is kept to its last digit.
TEST_F(CorrectionsTest, TheAmountIsTypedEitherWayAndShowsWhatItRead) {
    seeded("retenciones");
    QDialog* d = enter_on(1);
    ASSERT_TRUE(d);
    auto* echo = in<QLabel>(d, "monto_leido");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->text(), QStringLiteral("Leido: Bs. 1,500.00"));
    in<QLineEdit>(d, "monto")->setText(QStringLiteral("10.000,00"));
    EXPECT_EQ(echo->text(), QStringLiteral("Leido: Bs. 10,000.00"));
    EXPECT_EQ(in<QLineEdit>(d, "monto")->accessibleDescription(), echo->text());
    EXPECT_EQ(in<QLabel>(d, "calculo")->text(),
              QStringLiteral("Retenido: Bs. 192.50  Sustraendo: Bs. 107.50"));
    in<QLineEdit>(d, "pct")->setText(QStringLiteral("2,5"));
    press(d, "guardar");
    EXPECT_DOUBLE_EQ(get_retencion(1).get_double("monto_operacion"), 10000);
    EXPECT_DOUBLE_EQ(get_retencion(1).get_double("porcentaje_retencion"), 2.5);

    get_connection()->exec("UPDATE retenciones SET monto_operacion = 4.125 WHERE id = 1");
    ret_page()->refresh();
    d = enter_on(1);
    ASSERT_TRUE(d);
    EXPECT_EQ(in<QLineEdit>(d, "monto")->text(), QStringLiteral("4.12"));
    press(d, "guardar");
    EXPECT_EQ(get_retencion(1).get_double("monto_operacion"), 4.125);

    // An amount of many decimals shows in the amount format and, left as shown, is kept whole.
    get_connection()->exec(
        "UPDATE retenciones SET monto_operacion = 3583.333333333333 WHERE id = 1");
    ret_page()->refresh();
    d = enter_on(1);
    ASSERT_TRUE(d);
    EXPECT_EQ(in<QLineEdit>(d, "monto")->text(), QStringLiteral("3,583.33"));
    EXPECT_EQ(in<QLabel>(d, "monto_leido")->text(), QStringLiteral("Leido: Bs. 3,583.33"));
    press(d, "guardar");
    EXPECT_EQ(get_retencion(1).get_double("monto_operacion"), 3583.333333333333);
}

struct RefusedEntry {
    const char* name;
    const char* field;  // object name of the entry, or "benef" for the combo box's text
    const char* text;
    const char* message;
};

void PrintTo(const RefusedEntry& c, std::ostream* os) { *os << c.name; }

class LineEntryRefused : public CorrectionsTest,
                         public ::testing::WithParamInterface<RefusedEntry> {};

TEST_P(LineEntryRefused, NamesTheFieldOverTheDialogAndStoresNothing) {
    const RefusedEntry& c = GetParam();
    seeded("retenciones");
    QDialog* d = enter_on(1);
    ASSERT_TRUE(d);
    if (std::string(c.field) == "benef")
        in<QComboBox>(d, "benef")->setEditText(QString::fromUtf8(c.text));
    else
        in<QLineEdit>(d, c.field)->setText(QString::fromUtf8(c.text));
    press(d, "guardar");

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.message));
    EXPECT_EQ(dialogs.last().parent, d);
    EXPECT_EQ(ret_page()->line_dialog(), d);  // still open with what was typed
    EXPECT_EQ(get_retencion(1).get_text("fecha_operacion"), "02/03/2025");
    EXPECT_DOUBLE_EQ(get_retencion(1).get_double("monto_operacion"), 1500);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEntryRefused,
    ::testing::Values(
        RefusedEntry{"DayTheMonthLacks", "fecha", "31/04/2025", "Fecha invalida (DD/MM/YYYY)"},
        RefusedEntry{"DateWithDashes", "fecha", "02-03-2025", "Fecha invalida (DD/MM/YYYY)"},
        RefusedEntry{"AmountMisgrouped", "monto", "1.50,50", "Monto invalido"},
        RefusedEntry{"AmountWithTwoDecimalCommas", "monto", "1,500,5", "Monto invalido"},
        RefusedEntry{"RateAboveAHundred", "pct", "150", "Porcentaje invalido"},
        RefusedEntry{"EmptyInvoice", "factura", " ", "Factura requerida"},
        RefusedEntry{"UnknownBeneficiary", "benef", "V999999999",
                     "Seleccione un beneficiario de la lista"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CorrectionsTest, PlusLineAddsAManualLineForABeneficiaryFoundByItsRif) {
    App& w = seeded("retenciones");
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_nueva")), Qt::LeftButton);
    QDialog* d = ret_page()->line_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Nueva Linea"));
    in<QComboBox>(d, "benef")->setEditText(QStringLiteral("j-22222222-2"));
    in<QLineEdit>(d, "factura")->setText(QStringLiteral("M-1"));
    in<QLineEdit>(d, "fecha")->setText(QStringLiteral("15/03/2025"));
    in<QLineEdit>(d, "monto")->setText(QStringLiteral("1234.56"));
    in<QLineEdit>(d, "pct")->setText(QStringLiteral("2"));
    in<QComboBox>(d, "codigo")
        ->setCurrentIndex(in<QComboBox>(d, "codigo")->findData(QStringLiteral("055")));
    press(d, "guardar");

    const auto lines = get_retenciones_periodo(march_);
    ASSERT_EQ(lines.size(), 3u);
    const WithholdingRecord& added = lines[2];  // 15/03 sorts last
    EXPECT_EQ(added.get_text("rif"), "J222222222");
    EXPECT_EQ(added.get_text("origen"), "MANUAL");
    EXPECT_DOUBLE_EQ(added.get_double("monto_retenido"), 24.69);
    EXPECT_EQ(ret_table()->n(), 3);
    EXPECT_EQ(text_of("ret_registros"), QStringLiteral("Registros: 3"));
    EXPECT_EQ(text_of("ret_sel_registros"), QStringLiteral("Seleccionados: 3"));
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Linea %1 agregada").arg(added.get_int("id")));
}

class DeleteHighlighted : public CorrectionsTest, public ::testing::WithParamInterface<bool> {};

// The Supr key and the button both ask, naming how many lines go.
TEST_P(DeleteHighlighted, AsksNamingHowManyAndDeletesOnYes) {
    const bool by_key = GetParam();
    seeded("retenciones");
    insertar_retencion(march_, perez_, "F-3", "C-3", "03/03/2025", "002", 100, 3, 0, 107.5);
    ret_page()->refresh();
    DataTable* t = ret_table();
    t->flush();
    auto* sel = t->body->selectionModel();
    for (int row : {0, 2})
        sel->select(t->model()->index(row, 1),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto act = [&] {
        if (by_key)
            QTest::keyClick(t->body, Qt::Key_Delete);
        else
            QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar_sel")),
                              Qt::LeftButton);
    };
    dialogs.answers.push_back(false);
    act();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Eliminar 2 lineas seleccionadas?"));
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 3u);

    dialogs.answers.push_back(true);
    act();
    const auto left = get_retenciones_periodo(march_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].get_int("id"), 1);  // rows 0 and 2 were ids 2 and 3
    EXPECT_EQ(text_of("ret_registros"), QStringLiteral("Registros: 1"));
    EXPECT_EQ(ret_table()->n(), 1);
}

INSTANTIATE_TEST_SUITE_P(Way, DeleteHighlighted, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "SuprKey" : "Button"; });

TEST_F(CorrectionsTest, DeleteWithNothingHighlightedOnlyWarns) {
    seeded("retenciones");
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar_sel")), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Warning);
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 2u);
}

// --- Totals that follow the ticks ----------------------------------------------------------------

TEST_F(CorrectionsTest, TotalsFollowTheTicksOnEveryPage) {
    App& w = seeded("retenciones");
    ret_table()->toggle(0);  // id 2 unticked
    EXPECT_EQ(text_of("ret_registros"), QStringLiteral("Registros: 2"));
    EXPECT_EQ(text_of("ret_sel_registros"), QStringLiteral("Seleccionados: 1"));
    EXPECT_EQ(text_of("ret_sel_monto"), QStringLiteral("Monto: Bs.1,500.00"));

    w._nav(QStringLiteral("genxml"));
    settle();
    auto* xml = qobject_cast<XmlPage*>(app->page());
    EXPECT_EQ(xml->totals()->text(),
              QStringLiteral("El XML llevara: 1 linea | Monto: Bs. 1,500.00 | Retenido: Bs. 0.00"));
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("xml_sel_todos")), Qt::LeftButton);
    EXPECT_EQ(xml->totals()->text(), QStringLiteral("El XML llevara: 2 lineas | Monto: Bs. "
                                                    "53,840.75 | Retenido: Bs. 1,046.82"));
    xml->lines()->toggle(1);  // id 1 unticked
    EXPECT_EQ(xml->totals()->text(), QStringLiteral("El XML llevara: 1 linea | Monto: Bs. "
                                                    "52,340.75 | Retenido: Bs. 1,046.82"));

    w._nav(QStringLiteral("dashboard"));
    QStringList notes;
    for (auto* l : app->content->findChildren<QLabel*>(QStringLiteral("ic_note")))
        notes << l->text();
    EXPECT_EQ(notes, (strings({"1 seleccionado", "Seleccionado: Bs. 1,046.82"})));

    w._nav(QStringLiteral("reportes"));
    EXPECT_EQ(text_of("rep_totales"),
              QStringLiteral("Todas: 2 lineas | Monto: Bs. 53,840.75 | Retenido: Bs. 1,046.82\n"
                             "Seleccionadas: 1 linea | Monto: Bs. 52,340.75 | Retenido: Bs. "
                             "1,046.82"));
    auto* by_code = in_content<DataTable>(QStringLiteral("rep_concepto"));
    EXPECT_EQ(by_code->n(), 2);
    in_content<QCheckBox>(QStringLiteral("rep_solo_sel"))->click();
    by_code = in_content<DataTable>(QStringLiteral("rep_concepto"));
    ASSERT_EQ(by_code->n(), 1);
    EXPECT_EQ(by_code->cell_text(0, 0), QStringLiteral("055"));
}

// --- Round trip and declared periods -------------------------------------------------------------

TEST_F(CorrectionsTest, AnEditedLineIsWrittenToTheDeclarationByteForByte) {
    App& w = seeded("retenciones");
    QDialog* d = enter_on(1);
    ASSERT_TRUE(d);
    in<QLineEdit>(d, "factura")->setText(QStringLiteral("F-1B"));
    in<QLineEdit>(d, "fecha")->setText(QStringLiteral("04/03/2025"));
    in<QLineEdit>(d, "monto")->setText(QStringLiteral("10000"));
    press(d, "guardar");

    w._nav(QStringLiteral("genxml"));
    const fs::path dir = base() / "salida";
    app->_xout->setText(qpath(dir));
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("xml_generar")), Qt::LeftButton);

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<RelacionRetencionesISLR RifAgente=\"J123456789\" Periodo=\"202503\">\r\n"
        "<DetalleRetencion>\r\n<RifRetenido>J222222222</RifRetenido>\r\n"
        "<NumeroFactura>A-7</NumeroFactura>\r\n<NumeroControl>C-7</NumeroControl>\r\n"
        "<FechaOperacion>01/03/2025</FechaOperacion>\r\n<CodigoConcepto>055</CodigoConcepto>\r\n"
        "<MontoOperacion>52340.75</MontoOperacion>\r\n"
        "<PorcentajeRetencion>2</PorcentajeRetencion>\r\n</DetalleRetencion>\r\n"
        "<DetalleRetencion>\r\n<RifRetenido>V111111111</RifRetenido>\r\n"
        "<NumeroFactura>F-1B</NumeroFactura>\r\n<NumeroControl>C-1</NumeroControl>\r\n"
        "<FechaOperacion>04/03/2025</FechaOperacion>\r\n<CodigoConcepto>002</CodigoConcepto>\r\n"
        "<MontoOperacion>10000</MontoOperacion>\r\n"
        "<PorcentajeRetencion>3</PorcentajeRetencion>\r\n</DetalleRetencion>\r\n"
        "</RelacionRetencionesISLR>\r\n";
    EXPECT_EQ(read(dir / "XML_relacionRetencionesISLR_202503.xml"), expected);
    // The page said beforehand what the file holds.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.last().text.contains(
        QStringLiteral("Registros: 2\nMonto: Bs. 62,340.75\nRetenido: Bs. 1,239.32")));
    EXPECT_EQ(qobject_cast<XmlPage*>(app->page())->totals()->text(),
              QStringLiteral("El XML llevara: 2 lineas | Monto: Bs. 62,340.75 | Retenido: Bs. "
                             "1,239.32"));
}

TEST_F(CorrectionsTest, AWrittenDeclarationMarksThePeriodAndChangesAskFirst) {
    App& w = seeded("genxml");
    set_clock([] { return fixed_day(2025, 4, 2); });
    const fs::path dir = base() / "salida";
    app->_xout->setText(qpath(dir));
    w._gen_xml();
    EXPECT_TRUE(es_declarado(get_periodo(march_)));
    EXPECT_EQ(text_of("periodo_estado"), QStringLiteral("DECLARADO 2025-04-02 10:00:00"));
    EXPECT_TRUE(w.sbar->right_text().startsWith(QStringLiteral("Periodo: 202503 DECLARADO |")))
        << w.sbar->right_text().toStdString();

    // Writing again over the file asks; No writes and records nothing.
    dialogs.reset();
    const auto written = fs::last_write_time(dir / "XML_relacionRetencionesISLR_202503.xml");
    w._gen_xml();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Ask);
    EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("El archivo ")));
    EXPECT_TRUE(dialogs.last().text.endsWith(QStringLiteral(" ya existe. Reemplazarlo?")));
    EXPECT_EQ(get_historial_xml().size(), 1u);
    EXPECT_EQ(fs::last_write_time(dir / "XML_relacionRetencionesISLR_202503.xml"), written);

    // Editing and deleting lines of the declared period ask first; No changes nothing.
    w._nav(QStringLiteral("retenciones"));
    EXPECT_EQ(text_of("periodo_estado"), QStringLiteral("DECLARADO 2025-04-02 10:00:00"));
    dialogs.reset();
    EXPECT_FALSE(enter_on(0));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("El periodo 202503 ya fue declarado. Continuar?"));
    dialogs.answers = {true, false};  // "Eliminar TODAS ...?" yes, declared: no
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_eliminar")), Qt::LeftButton);
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("El periodo 202503 ya fue declarado. Continuar?"));
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 2u);
    dialogs.answers = {true};
    EXPECT_TRUE(enter_on(0));
}

TEST_F(CorrectionsTest, ImportingIntoADeclaredPeriodAsksFirst) {
    seed();
    marcar_declarado(march_);
    App& w = start();
    w._nav(QStringLiteral("importar"));
    Record rec;
    for (const char* k : {"fecha", "rif", "nombre", "fac", "ctrl"}) rec.set(k, std::string("X"));
    rec.set("monto", 100.0);
    w._preview.add_record(rec);
    w._itbl->model()->rows_added();
    dialogs.answers.push_back(false);
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("importar")), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("El periodo 202503 ya fue declarado. Continuar?"));
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 2u);
    EXPECT_TRUE(listar_backups().empty());  // stopped before the import's backup
}

// --- Beneficiaries -------------------------------------------------------------------------------

class BenefEditTest : public CorrectionsTest {
protected:
    QDialog* edit_row(int view_row) {
        DataTable* t = app->_btbl;
        t->flush();
        const QRect r = t->body->visualRect(t->model()->index(view_row, 1));
        // A double click is a press and release, then a second press that is the double click.
        QTest::mouseClick(t->body->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(t->body->viewport(), Qt::LeftButton, {}, r.center());
        return app->_bdlg;
    }
};

TEST_F(BenefEditTest, DoubleClickEditsNameKindCategoryAndRif) {
    App& w = seeded("beneficiarios");
    QDialog* d = edit_row(0);  // PEREZ MARIA sorts first
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Editar Beneficiario"));
    EXPECT_EQ(in<QLineEdit>(d, "rif")->text(), QStringLiteral("V111111111"));
    EXPECT_EQ(in<QLabel>(d, "nota")->text(), QStringLiteral("1 linea de retencion"));
    in<QLineEdit>(d, "rif")->setText(QStringLiteral("v-11111111-2"));
    in<QLineEdit>(d, "nombre")->setText(QStringLiteral("perez maria jose"));
    in<QComboBox>(d, "categ")->setEditText(QStringLiteral("OTRO"));
    press(d, "guardar");

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(w._bdlg);
    const auto b = find_beneficiario_by_rif("V111111112");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get_int("id"), perez_);
    EXPECT_EQ(b->get_text("nombre"), "PEREZ MARIA JOSE");
    EXPECT_EQ(b->get_text("categoria"), "OTRO");
    EXPECT_EQ(w._btbl->cell_text(0, 1), QStringLiteral("PEREZ MARIA JOSE"));
    EXPECT_EQ(get_retencion(1).get_text("rif"), "V111111112");  // its lines follow
}

TEST_F(BenefEditTest, ARifHeldByAnotherIsRefusedOverTheDialog) {
    App& w = seeded("beneficiarios");
    QDialog* d = edit_row(0);
    ASSERT_TRUE(d);
    in<QLineEdit>(d, "rif")->setText(QStringLiteral("J222222222"));
    press(d, "guardar");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("El RIF J222222222 ya pertenece a SUMINISTROS C.A."));
    EXPECT_EQ(dialogs.last().parent, d);
    EXPECT_EQ(w._bdlg.data(), d);
    EXPECT_TRUE(find_beneficiario_by_rif("V111111111"));
}

TEST_F(BenefEditTest, DeactivatedBeneficiaryLeavesTheListAndComesBackOnRequest) {
    App& w = seeded("beneficiarios");
    QDialog* d = edit_row(1);  // SUMINISTROS C.A.
    ASSERT_TRUE(d);
    EXPECT_EQ(in<QPushButton>(d, "activo")->text(), QStringLiteral("Desactivar"));
    press(d, "activo");
    EXPECT_EQ(w._btbl->n(), 1);
    EXPECT_EQ(get_all_beneficiarios(false).size(), 2u);  // never deleted: its line keeps it
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 2u);

    in_content<QCheckBox>(QStringLiteral("benef_inactivos"))->click();
    EXPECT_EQ(w._btbl->n(), 2);
    d = edit_row(1);
    ASSERT_TRUE(d);
    EXPECT_EQ(in<QPushButton>(d, "activo")->text(), QStringLiteral("Activar"));
    EXPECT_TRUE(in<QLabel>(d, "nota")->text().endsWith(QStringLiteral("INACTIVO")));
    press(d, "activo");
    EXPECT_EQ(get_all_beneficiarios(true).size(), 2u);
}

// --- Restoring a backup --------------------------------------------------------------------------

class RestoreTest : public CorrectionsTest {
protected:
    ConfigPage* config() const { return qobject_cast<ConfigPage*>(app->page()); }
    QDialog* open_list() {
        QTest::mouseClick(in_content<QPushButton>(QStringLiteral("copias")), Qt::LeftButton);
        return config()->backups_dialog();
    }
};

TEST_F(RestoreTest, TheChosenBackupReplacesTheDatabaseAndTheWindowReloads) {
    seed();
    set_clock([] { return make_tm(2025, 3, 10, 9, 0, 0); });
    backup_db();  // two lines
    insertar_retencion(march_, perez_, "F-9", "C-9", "05/03/2025", "002", 100, 3, 0, 107.5);
    set_clock([] { return fixed_day(2025, 3, 15); });
    App& w = start();
    w._nav(QStringLiteral("config"));
    QDialog* d = open_list();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Copias de seguridad"));
    auto* list = in<DataTable>(d, "backups_tabla");
    ASSERT_EQ(list->n(), 1);
    EXPECT_EQ(list->cell_text(0, 0), QStringLiteral("2025-03-10 09:00:00"));
    EXPECT_TRUE(list->cell_text(0, 1).endsWith(QStringLiteral(" KB")));
    EXPECT_EQ(list->cell_text(0, 2), QStringLiteral("2"));

    dialogs.answers.push_back(true);
    press(d, "restaurar");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Confirmar"));
    EXPECT_TRUE(dialogs.last().text.startsWith(
        QStringLiteral("Restaurar la copia del 2025-03-10 09:00:00?")));
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 2u);
    EXPECT_EQ(listar_backups().size(), 2u);  // the file as it was, backed up first
    EXPECT_EQ(listar_backups()[0].lineas, 3);
    EXPECT_FALSE(config()->backups_dialog());
    EXPECT_EQ(page_title(), QStringLiteral("Configuracion"));  // rebuilt
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
    EXPECT_EQ(w.sbar->left_text(),
              QStringLiteral("Copia restaurada: quorvi_retenciones_bk_20250310_090000.db"));
}

TEST_F(RestoreTest, ADamagedBackupIsRefusedWithNothingChanged) {
    seed();
    set_clock([] { return make_tm(2025, 3, 10, 9, 0, 0); });
    backup_db();
    const fs::path bk = listar_backups().at(0).path;
    std::ofstream(bk, std::ios::trunc) << "esto no es una base de datos";
    set_clock([] { return fixed_day(2025, 3, 15); });
    App& w = start();
    w._nav(QStringLiteral("config"));
    QDialog* d = open_list();
    ASSERT_TRUE(d);
    EXPECT_EQ(in<DataTable>(d, "backups_tabla")->cell_text(0, 2), QStringLiteral("ilegible"));
    dialogs.answers.push_back(true);
    press(d, "restaurar");
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.last().text.startsWith(
        QStringLiteral("No se pudo restaurar la copia de seguridad")));
    EXPECT_EQ(listar_backups().size(), 1u);
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 2u);
    EXPECT_EQ(config()->backups_dialog(), d);
}

}  // namespace
}  // namespace quorvi::testing
