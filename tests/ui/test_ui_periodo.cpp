// The period selector: the combo box of periods, choosing a period, and the new-period dialog.

#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

class PeriodoTest : public UiTest {
protected:
    QComboBox* combo() const { return in_content<QComboBox>(QStringLiteral("periodo_combo")); }
    QStringList choices() const {
        QStringList out;
        for (int i = 0; i < combo()->count(); ++i) out << combo()->itemText(i);
        return out;
    }
    // Opens the dialog through "+ Nuevo", types year and month and presses "Crear".
    void create(const QString& anio, const QString& mes) {
        QTest::mouseClick(in_content<QPushButton>(QStringLiteral("periodo_nuevo")), Qt::LeftButton);
        ASSERT_TRUE(app->_per_dlg);
        app->_per_dlg->findChild<QLineEdit*>(QStringLiteral("anio"))->setText(anio);
        app->_per_dlg->findChild<QLineEdit*>(QStringLiteral("mes"))->setText(mes);
        QTest::mouseClick(app->_per_dlg->findChild<QPushButton*>(QStringLiteral("crear")),
                          Qt::LeftButton);
        settle();
    }
    QString status() const { return app->sbar->right_text(); }
};

TEST_F(PeriodoTest, StripListsPeriodsNewestFirstAndShowsTheCurrentOne) {
    init_db();
    get_or_create_periodo(2024, 12);
    get_or_create_periodo(2025, 1);
    start()._nav(QStringLiteral("retenciones"));
    settle();
    ASSERT_TRUE(combo());
    EXPECT_EQ(choices(), (strings({"202503", "202501", "202412"})));
    EXPECT_EQ(combo()->currentText(), QStringLiteral("202503"));
    EXPECT_EQ(combo()->width(), 120);
    auto* nuevo = in_content<QPushButton>(QStringLiteral("periodo_nuevo"));
    EXPECT_EQ(nuevo->text(), QStringLiteral("+ Nuevo"));
    EXPECT_EQ(nuevo->size(), QSize(90, 28));
}

TEST_F(PeriodoTest, ChoosingAPeriodMakesItCurrentAndRebuildsThePage) {
    init_db();
    get_or_create_periodo(2024, 12, 40.0);
    App& w = start();
    w._nav(QStringLiteral("reportes"));
    settle();
    QPointer<QComboBox> old = combo();
    emit combo()->textActivated(QStringLiteral("202412"));
    settle();
    EXPECT_FALSE(old);
    EXPECT_EQ(periodo_key(), QStringLiteral("202412"));
    EXPECT_EQ(status(),
              QStringLiteral("Periodo: 202412 | UT: Bs. 40.00 | Quorvi Retenciones ISLR v1.0"));
    EXPECT_EQ(page_title(), QStringLiteral("Reportes"));
    EXPECT_EQ(combo()->currentText(), QStringLiteral("202412"));
    EXPECT_TRUE(dialogs.shown.empty());
}

// The in-memory tax unit (changed by the configuration page) gives way to the stored one as soon
// as a period is chosen, the same one included.
TEST_F(PeriodoTest, ChoosingTheSamePeriodRereadsItFromStorage) {
    App& w = start();
    w._nav(QStringLiteral("importar"));
    w.cur_periodo->set("valor_ut", 99.0);
    w._update_sbar();
    EXPECT_TRUE(status().contains(QStringLiteral("UT: Bs. 99.00")));
    settle();
    emit combo()->textActivated(QStringLiteral("202503"));
    settle();
    EXPECT_TRUE(status().contains(QStringLiteral("UT: Bs. 43.00"))) << status().toStdString();
    EXPECT_EQ(get_all_periodos().size(), 1u);
}

TEST_F(PeriodoTest, UnknownKeyChangesNothing) {
    App& w = start();
    w._nav(QStringLiteral("genxml"));
    settle();
    QPointer<QComboBox> before = combo();
    w._on_per_chg(QStringLiteral("209901"));
    settle();
    EXPECT_TRUE(before);  // not rebuilt
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
}

// The month an agent declares is the one just over: the dialog suggests it, December of the year
// before in January.
TEST_F(PeriodoTest, DialogSuggestsThePreviousMonth) {
    App& w = start();
    w._nav(QStringLiteral("retenciones"));
    const struct {
        std::tm today;
        const char *anio, *mes;
    } cases[] = {{fixed_day(2025, 3, 15), "2025", "2"}, {fixed_day(2025, 1, 10), "2024", "12"}};
    for (const auto& c : cases) {
        set_clock([t = c.today] { return t; });
        QTest::mouseClick(in_content<QPushButton>(QStringLiteral("periodo_nuevo")), Qt::LeftButton);
        ASSERT_TRUE(w._per_dlg);
        EXPECT_EQ(w._per_dlg->windowTitle(), QStringLiteral("Nuevo Periodo"));
        EXPECT_EQ(w._per_dlg->size(), QSize(280, 180));
        EXPECT_TRUE(w._per_dlg->isModal());
        EXPECT_EQ(w._per_dlg->findChild<QLineEdit*>(QStringLiteral("anio"))->text(),
                  QString::fromUtf8(c.anio));
        EXPECT_EQ(w._per_dlg->findChild<QLineEdit*>(QStringLiteral("mes"))->text(),
                  QString::fromUtf8(c.mes));
        // Closing the window abandons it with nothing changed.
        w._per_dlg->close();
        settle();
        EXPECT_FALSE(w._per_dlg);
        EXPECT_EQ(get_all_periodos().size(), 1u);
    }
}

TEST_F(PeriodoTest, CreatedPeriodBecomesCurrentWithTheConfiguredTaxUnit) {
    App& w = start();
    w._nav(QStringLiteral("genxml"));
    update_config({{"valor_ut", 50.0}});
    create(QStringLiteral("2025"), QStringLiteral("4"));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(w._per_dlg);  // closed
    EXPECT_EQ(periodo_key(), QStringLiteral("202504"));
    EXPECT_EQ(status(),
              QStringLiteral("Periodo: 202504 | UT: Bs. 50.00 | Quorvi Retenciones ISLR v1.0"));
    EXPECT_EQ(page_title(), QStringLiteral("Generar XML SENIAT"));
    EXPECT_EQ(combo()->currentText(), QStringLiteral("202504"));
    EXPECT_EQ(choices(), (strings({"202504", "202503"})));
}

TEST_F(PeriodoTest, ExistingPeriodIsChosenAgainWithoutASecondRow) {
    App& w = start();
    w._nav(QStringLiteral("retenciones"));
    update_config({{"valor_ut", 50.0}});
    create(QStringLiteral("2025"), QStringLiteral("3"));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(get_all_periodos().size(), 1u);
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
    EXPECT_TRUE(status().contains(QStringLiteral("UT: Bs. 43.00")));  // its stored tax unit
    EXPECT_EQ(w.cur_section, QStringLiteral("retenciones"));
}

// Month (and year) texts: accepted forms and the two refusals; a refusal leaves the dialog open
// with the entries, shows the box over the dialog and creates nothing.
TEST_F(PeriodoTest, MonthTexts) {
    struct Case {
        const char* anio;
        const char* mes;
        const char* key;      // period made current, or empty
        const char* message;  // text of the error box, or empty
    };
    const Case cases[] = {
        {"2025", "03", "202503", ""},
        {"2025", " 7 ", "202507", ""},
        {" 2026", "+1", "202601", ""},
        {"2025", "13", "", "Mes 1-12"},
        {"2025", "0", "", "Mes 1-12"},
        {"2025", "-3", "", "Mes 1-12"},
        {"2025", "3.5", "", "Numero entero invalido: '3.5'"},
        {"2025", "", "", "Numero entero invalido: ''"},
        {"2025", "marzo", "", "Numero entero invalido: 'marzo'"},
        {"20x5", "3", "", "Numero entero invalido: '20x5'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.anio) + "/" + c.mes);
        app.reset();
        settle();
        dialogs.reset();
        App& w = start();
        w._nav(QStringLiteral("retenciones"));
        const auto before = get_all_periodos().size();
        create(QString::fromUtf8(c.anio), QString::fromUtf8(c.mes));
        if (*c.message) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.last().kind, Kind::Error);
            EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
            EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.message));
            ASSERT_TRUE(w._per_dlg);
            EXPECT_EQ(dialogs.last().parent, w._per_dlg.data());
            EXPECT_EQ(w._per_dlg->findChild<QLineEdit*>(QStringLiteral("mes"))->text(),
                      QString::fromUtf8(c.mes));
            EXPECT_EQ(get_all_periodos().size(), before);
            EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
            w._per_dlg->close();
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(periodo_key(), QString::fromUtf8(c.key));
            EXPECT_FALSE(w._per_dlg);
        }
    }
}

}  // namespace
}  // namespace quorvi::testing
