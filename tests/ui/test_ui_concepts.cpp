// The concept codes in the window: the "Conceptos" dialog (search, edit, restore), the month the
// fiscal year starts, the line dialog that offers the beneficiary's codes first and shows Tarifa
// N. 2 live, and the warnings about person types and RIF check digits.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "ui/concepts_dialog.h"
#include "ui/config_page.h"
#include "ui/data_table.h"
#include "ui/import_page.h"
#include "ui/line_dialog.h"
#include "ui/withholdings_page.h"
#include "ui/xml_page.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

template <typename T>
T* in(QWidget* d, const char* name) {
    return d->findChild<T*>(QString::fromUtf8(name));
}

class ConceptsUi : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        init_db();
        update_config({{"rif_agente", std::string("J000029610")}});
    }
    ConfigPage* config() const { return qobject_cast<ConfigPage*>(app->page()); }
    QDialog* open_concepts() {
        App& w = start();
        w._nav(QStringLiteral("config"));
        settle();
        QTest::mouseClick(in_content<QPushButton>(QStringLiteral("conceptos")), Qt::LeftButton);
        settle();
        return config()->concepts_dialog();
    }
    static QStringList codes(DataTable* t) {
        QStringList out;
        for (int r = 0; r < t->n(); ++r) out << t->cell_text(r, 0);
        return out;
    }
};

TEST_F(ConceptsUi, SearchByCodeWordOrNumeral) {
    QDialog* d = open_concepts();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Conceptos"));
    auto* t = in<DataTable>(d, "conceptos_tabla");
    t->flush();
    EXPECT_EQ(t->n(), 86);
    EXPECT_EQ(t->cell_text(56, 0), QStringLiteral("057"));
    EXPECT_EQ(t->cell_text(56, 4), QStringLiteral("100%"));
    EXPECT_EQ(t->cell_text(56, 5), QStringLiteral("3%"));
    EXPECT_EQ(t->cell_text(56, 6), QStringLiteral("Si"));
    EXPECT_EQ(t->cell_text(4, 5), QStringLiteral("Tarifa 2"));
    EXPECT_EQ(t->cell_text(29, 4), QStringLiteral("5% o 10%"));

    struct Case {
        const char* query;
        QStringList codes;
    };
    const Case cases[] = {
        {"57", strings({"057"})},
        {"9.12", strings({"057", "058", "059", "060"})},
        {"9.3.c", strings({"025", "026", "027", "028"})},
        {"loterias PJD", strings({"047"})},
        {"GASOLINA", strings({"069", "070"})},
        {"nada asi", {}},
    };
    auto* search = in<QLineEdit>(d, "buscar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        search->setText(QString::fromUtf8(c.query));
        t->flush();
        EXPECT_EQ(codes(t), c.codes);
    }
    EXPECT_EQ(in<QLabel>(d, "detalle")->text(),
              QStringLiteral("Ningun codigo coincide con la busqueda."));
    search->setText(QStringLiteral("005"));
    EXPECT_TRUE(in<QLabel>(d, "detalle")->text().contains(QStringLiteral("Tarifa N. 2")));
    EXPECT_FALSE(in<QLineEdit>(d, "porcentaje")->isEnabled());  // no rate to type
}

TEST_F(ConceptsUi, AnEditIsAskedAboutStoredAndRestored) {
    QDialog* d = open_concepts();
    ASSERT_TRUE(d);
    in<QLineEdit>(d, "buscar")->setText(QStringLiteral("055"));
    EXPECT_EQ(in<QLineEdit>(d, "base")->text(), QStringLiteral("100"));
    EXPECT_EQ(in<QLineEdit>(d, "porcentaje")->text(), QStringLiteral("2"));
    in<QLineEdit>(d, "porcentaje")->setText(QStringLiteral("3"));

    // No keeps the decree's rate.
    QTest::mouseClick(in<QPushButton>(d, "guardar"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Ask);
    EXPECT_TRUE(dialogs.last().text.startsWith(
        QStringLiteral("El codigo 055 pasara a base 100% y 3% (antes base 100% y 2%).")));
    EXPECT_EQ(datos_codigo("055").porcentaje, 2);

    dialogs.answers.push_back(true);
    QTest::mouseClick(in<QPushButton>(d, "guardar"), Qt::LeftButton);
    EXPECT_EQ(datos_codigo("055").porcentaje, 3);
    auto* t = in<DataTable>(d, "conceptos_tabla");
    t->flush();
    EXPECT_EQ(t->cell_text(0, 5), QStringLiteral("3%"));
    EXPECT_TRUE(in<QLabel>(d, "detalle")->text().contains(QStringLiteral("Modificado el")));

    // A base that cannot be one is refused over the dialog.
    dialogs.reset();
    in<QLineEdit>(d, "base")->setText(QStringLiteral("0"));
    QTest::mouseClick(in<QPushButton>(d, "guardar"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_EQ(dialogs.last().parent, d);

    dialogs.reset();
    dialogs.answers.push_back(true);
    QTest::mouseClick(in<QPushButton>(d, "restaurar"), Qt::LeftButton);
    EXPECT_EQ(datos_codigo("055").porcentaje, 2);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("1 codigos restaurados"));

    // A picture of the dialog for a person to look at.
    if (const char* shots = std::getenv("QUORVI_SHOTS_DIR")) {
        in<QLineEdit>(d, "buscar")->setText(QStringLiteral("honorarios"));
        t->flush();
        settle();
        d->grab().save(QString::fromUtf8(shots) + QStringLiteral("/conceptos.png"));
    }
}

TEST_F(ConceptsUi, ConfigurationStoresTheFirstMonthOfTheFiscalYearAndWarnsOfTheAgentsRif) {
    App& w = start();
    w._nav(QStringLiteral("config"));
    settle();
    auto* mes = in_content<QComboBox>(QStringLiteral("mes_ejercicio"));
    ASSERT_TRUE(mes);
    EXPECT_EQ(mes->currentText(), QStringLiteral("Enero"));
    mes->setCurrentIndex(9);
    auto* aviso = in_content<QLabel>(QStringLiteral("aviso_rif_agente"));
    EXPECT_FALSE(aviso->isVisibleTo(&w));
    in_content<QLineEdit>(QStringLiteral("rif_agente"))->setText(QStringLiteral("J-00002961-1"));
    EXPECT_TRUE(aviso->isVisibleTo(&w));
    EXPECT_EQ(aviso->text(), QStringLiteral("El digito verificador del RIF J000029611 no "
                                            "corresponde (se esperaba 0)"));
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("guardar")), Qt::LeftButton);
    EXPECT_EQ(get_mes_inicio_ejercicio(), 10);
    EXPECT_EQ(get_config().get_text("rif_agente"), "J000029611");  // warned, not refused
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("OK"));
}

TEST_F(ConceptsUi, NewBeneficiaryTakesItsKindFromTheRifLetterAndHearsOfItsCheckDigit) {
    App& w = start();
    w._nav(QStringLiteral("beneficiarios"));
    settle();
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("benef_nuevo")), Qt::LeftButton);
    QDialog* d = w._bdlg;
    ASSERT_TRUE(d);
    auto* rif = in<QLineEdit>(d, "rif");
    auto* tipo = in<QComboBox>(d, "tipo");
    auto* aviso = in<QLabel>(d, "aviso_rif");
    struct Case {
        const char* rif;
        const char* tipo;
        bool warned;
    };
    for (const Case& c : {Case{"P000000014", "PNNR", false}, Case{"G200001100", "PJD", false},
                          Case{"E841234565", "PNR", true}, Case{"J000029611", "PJD", true}}) {
        SCOPED_TRACE(c.rif);
        rif->setText(QString::fromUtf8(c.rif));
        EXPECT_EQ(tipo->currentText(), QString::fromUtf8(c.tipo));
        EXPECT_EQ(aviso->isVisibleTo(d), c.warned);
    }
    // Once the user picks a kind, the RIF no longer changes it.
    tipo->setCurrentIndex(3);
    emit tipo->activated(3);
    rif->setText(QStringLiteral("V123456781"));
    EXPECT_EQ(tipo->currentText(), QStringLiteral("PJND"));
    in<QLineEdit>(d, "nombre")->setText(QStringLiteral("LEE"));
    rif->setText(QStringLiteral("J000029611"));
    QTest::mouseClick(in<QPushButton>(d, "guardar"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(dialogs.shown.empty());  // a wrong check digit is no refusal
    ASSERT_TRUE(find_beneficiario_by_rif("J000029611"));
    EXPECT_EQ(find_beneficiario_by_rif("J000029611")->get_text("tipo_persona"), "PJND");
}

// March 2025: a non-domiciled firm paid 80,000 of Tarifa N. 2 base in January, and a resident
// paid a lottery prize (a code for non-residents).
class LinesOfConcepts : public ConceptsUi {
protected:
    void SetUp() override {
        ConceptsUi::SetUp();
        march_ = get_or_create_periodo(2025, 3, 43.0).get_int("id");
        firm_ = get_or_create_beneficiario("J070133805", "FOREIGN CO", "PJND").get_int("id");
        ana_ = get_or_create_beneficiario("V123456781", "ANA", "PNR").get_int("id");
        insertar_retencion(get_or_create_periodo(2025, 1, 43.0).get_int("id"), firm_, "E", "E",
                           "10/01/2025", "060", 80000, 15, 12000, 0);
        insertar_retencion(march_, ana_, "P-1", "C-1", "02/03/2025", "046", 1000, 16, 160, 0);
    }
    std::int64_t march_ = 0, firm_ = 0, ana_ = 0;
};

TEST_F(LinesOfConcepts, TheLineDialogOffersTheBeneficiarysCodesFirstAndShowsTheBandsLive) {
    App& w = start();
    w._nav(QStringLiteral("retenciones"));
    settle();
    auto* page = qobject_cast<WithholdingsPage*>(w.page());
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("ret_nueva")), Qt::LeftButton);
    QDialog* d = page->line_dialog();
    ASSERT_TRUE(d);
    auto* benef = in<QComboBox>(d, "benef");
    auto* codigo = in<QComboBox>(d, "codigo");
    benef->setCurrentIndex(benef->findData(QVariant::fromValue<qlonglong>(firm_)));
    EXPECT_EQ(codigo->itemData(0).toString(), QStringLiteral("005"));    // the PJND codes first
    EXPECT_EQ(codigo->currentData().toString(), QStringLiteral("002"));  // still chosen
    codigo->setCurrentIndex(codigo->findData(QStringLiteral("056")));
    in<QLineEdit>(d, "monto")->setText(QStringLiteral("10000"));
    EXPECT_EQ(in<QLabel>(d, "calculo")->text(),
              QStringLiteral("Retenido: Bs. 1,780.00  Sustraendo: Bs. 0.00  (Bs. 6,000.00 al 15%, "
                             "Bs. 4,000.00 al 22%)"));
    EXPECT_TRUE(in<QLabel>(d, "tasa_codigo")->text().startsWith(QStringLiteral("056 PJND")));
    benef->setCurrentIndex(benef->findData(QVariant::fromValue<qlonglong>(ana_)));
    EXPECT_EQ(codigo->itemData(0).toString(), QStringLiteral("001"));  // the PNR codes first
}

TEST_F(LinesOfConcepts, ALineForAnotherPersonTypeIsMarkedAndListedBeforeTheDeclaration) {
    App& w = start();
    w._nav(QStringLiteral("retenciones"));
    settle();
    auto* t = in_content<DataTable>(QStringLiteral("ret_tabla"));
    t->flush();
    const QString aviso = QStringLiteral(
        "El codigo 046 es Premios de loterias y de hipodromos (PNNR); el beneficiario "
        "V123456781 es PNR");
    EXPECT_EQ(t->tooltip(0), aviso);
    EXPECT_TRUE(in_content<QLabel>(QStringLiteral("ret_avisos"))->isVisibleTo(&w));

    // The XML page lists it, and a wrong check digit, over its button; the declaration goes out.
    insertar_retencion(march_, get_or_create_beneficiario("V123456789", "LUIS").get_int("id"),
                       "P-2", "C-2", "03/03/2025", "002", 1000, 3, 0, 107.5);
    w._nav(QStringLiteral("genxml"));
    settle();
    auto* xml = qobject_cast<XmlPage*>(w.page());
    EXPECT_TRUE(xml->warnings()->isVisibleTo(&w));
    EXPECT_EQ(xml->warnings()->text(),
              aviso + QStringLiteral("\nEl digito verificador del RIF V123456789 no corresponde "
                                     "(se esperaba 1)"));
    xml->output()->setText(qpath(base() / "xml"));
    xml->generate();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("XML Generado"));
}

TEST_F(LinesOfConcepts, AnImportOfLinesForAnotherPersonTypeIsAskedAboutFirst) {
    // A row of the doctors' fees (002, PNR) for a beneficiary stored as PJND.
    PreviewRecord r;
    r.set("fecha", std::string("05/03/2025"));
    r.set("rif", std::string("J070133805"));
    r.set("nombre", std::string("FOREIGN CO"));
    r.set("monto", 1000.0);
    r.set("cod", std::string("002"));
    r.set("pct", std::int64_t{3});
    r.set("fac", std::string("M-1"));
    r.set("ctrl", std::string("M-1"));
    r.set("tipo", std::string("PNR"));
    r.set("cat", std::string("MEDICO"));
    App& w = start();
    w._nav(QStringLiteral("importar"));  // a page built anew starts with an empty preview
    settle();
    w._preview.add_record(r);
    auto* page = qobject_cast<ImportPage*>(w.page());
    page->show_new_rows();
    page->import_ticked();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Ask);
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("el beneficiario J070133805 es PJND")));
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 1u);  // No: nothing imported

    dialogs.answers.push_back(true);
    page->import_ticked();
    EXPECT_EQ(get_retenciones_periodo(march_).size(), 2u);
}

}  // namespace
}  // namespace quorvi::testing
