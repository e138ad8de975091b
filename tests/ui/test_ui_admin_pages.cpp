// The dashboard, the Configuration page and the Beneficiaries page with its dialog.

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <string>
#include <vector>

#include "ui/data_table.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

// Runs raw SQL on the program's own connection, so a test can put a row into a state that the
// program's functions would not produce. The database must exist already: the tests call
// init_db(), directly or through seed(), before this.
void sql(const char* statement) { get_connection()->exec(statement); }

QString status_left(const App& w) { return w.sbar->left_text(); }

// --- Dashboard -----------------------------------------------------------------------------------

class DashTest : public UiTest {
protected:
    // The cards are named "ic0" to "ic3", so columns count from 0. The card is looked up again on
    // each call, so no pointer to a card is kept while the dashboard is rebuilt. ic_title() and
    // ic_value() use the result unchecked, so they need a dashboard on display.
    QFrame* ic(int col) const { return in_content<QFrame>(QStringLiteral("ic%1").arg(col)); }
    QString ic_title(int col) const {
        return ic(col)->findChild<QLabel*>(QStringLiteral("ic_title"))->text();
    }
    QString ic_value(int col) const {
        return ic(col)->findChild<QLabel*>(QStringLiteral("ic_value"))->text();
    }
    QString agent_name() const { return in_content<QLabel>(QStringLiteral("agent_name"))->text(); }
};

TEST_F(DashTest, PeriodWithoutLinesShowsZeroAndTheSeededAgent) {
    start();
    settle();
    EXPECT_EQ(page_title(), QStringLiteral("Bienvenido a Retenciones ISLR"));
    const QStringList titles = {QStringLiteral("Agente"), QStringLiteral("Unidad Tributaria"),
                                QStringLiteral("Periodo 202503"), QStringLiteral("Total Retenido")};
    const QStringList values = {QStringLiteral("J000000000"), QStringLiteral("Bs. 43.00"),
                                QStringLiteral("0 registros"), QStringLiteral("Bs. 0.00")};
    for (int c = 0; c < 4; ++c) {
        // This has to be an ASSERT: the lines below dereference the card, so a missing one must
        // end the test here and not crash it. The column number in the message tells which card it
        // was.
        ASSERT_TRUE(ic(c)) << c;
        EXPECT_EQ(ic_title(c), titles[c]);
        EXPECT_EQ(ic_value(c), values[c]);
        EXPECT_EQ(ic(c)->height(), 85);
    }
    // Four columns of equal width.
    EXPECT_EQ(ic(0)->width(), ic(3)->width());
    EXPECT_EQ(agent_name(), QStringLiteral("FUNDACION ZARVELIA"));
}

// The two lines of March 2025 add up to 1000.25 + 234.32 = 1234.57. If the February line were
// counted too, the cards would show 3 records and 2,233.57, so both cards reveal a missing filter
// on the period.
TEST_F(DashTest, CountsAndTotalsOnlyTheCurrentPeriodsLines) {
    // The lines are stored before start(), so the first dashboard built already has them to count,
    // and the test needs no refresh.
    init_db();
    const auto cur = get_or_create_periodo(2025, 3);
    const auto other = get_or_create_periodo(2025, 2);
    const auto b = get_or_create_beneficiario("V123456789", "PEREZ");
    for (double ret : {1000.25, 234.32})
        insertar_retencion(cur.get_int("id"), b.get_int("id"), "1", "1", "01/03/2025", "002", 50000,
                           3, ret, 0);
    insertar_retencion(other.get_int("id"), b.get_int("id"), "2", "2", "01/02/2025", "002", 50000,
                       3, 999, 0);
    start();
    EXPECT_EQ(ic_value(2), QStringLiteral("2 registros"));
    EXPECT_EQ(ic_value(3), QStringLiteral("Bs. 1,234.57"));
}

// An empty stored text and a missing configuration row are different cases: the empty RIF is shown
// as it is, and "---" stands only for the missing row.
TEST_F(DashTest, EmptyRifShowsEmptyAndAMissingConfigurationFallsBack) {
    init_db();
    update_config({{"rif_agente", std::string()}, {"nombre_agente", std::string()}});
    start();
    EXPECT_EQ(ic_value(0), QString());
    EXPECT_EQ(agent_name(), QString());

    // Without the row of id 1 the agent is "---" and the tax unit 43.
    app.reset();
    // The first window is gone before the row is changed, so what the second start shows can come
    // only from reading the configuration again.
    settle();
    // Changing the id keeps a row in the table while a lookup by id 1 finds nothing. The
    // expectations below also require that starting the program does not put a new row with id 1
    // in its place.
    sql("UPDATE configuracion SET id = 2");
    start();
    EXPECT_EQ(ic_value(0), QStringLiteral("---"));
    EXPECT_EQ(ic_value(1), QStringLiteral("Bs. 43.00"));
    EXPECT_EQ(agent_name(), QString());
}

// The card shows the configuration's tax unit, the status line the current period's own one.
TEST_F(DashTest, TaxUnitCardAndStatusLineDifferForAPeriodWithAnotherTaxUnit) {
    init_db();
    // The third argument becomes the period's own tax unit. It differs from the configuration's
    // 43, so the card and the status line cannot show the same number by chance.
    get_or_create_periodo(2024, 12, 40.0);
    App& w = start();
    // The handler is called directly with the year and month joined, as in "202412". It switches
    // the current period and leaves the dashboard open, which the next expectations check.
    w._on_per_chg(QStringLiteral("202412"));  // the period selector's choice
    settle();
    EXPECT_EQ(w.cur_section, QStringLiteral("dashboard"));
    EXPECT_EQ(ic_value(1), QStringLiteral("Bs. 43.00"));
    EXPECT_EQ(ic_title(2), QStringLiteral("Periodo 202412"));
    // Only the beginning is compared, because the status line goes on after the tax unit with the
    // program's name and version.
    EXPECT_TRUE(w.sbar->right_text().startsWith(QStringLiteral("Periodo: 202412 | UT: Bs. 40.00")))
        << w.sbar->right_text().toStdString();
}

TEST_F(DashTest, EachShortcutMarksItsPageAsTheSidebarDoes) {
    struct Case {
        const char* key;
        const char* text;
        const QString& color;
    };
    const Case cases[] = {{"importar", "Importar", BLUE},
                          {"retenciones", "Retenciones", TEAL},
                          {"genxml", "Generar XML", GREEN},
                          {"reportes", "Reportes", GOLD}};
    App& w = start();
    for (const auto& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        SCOPED_TRACE(c.key);
        // The previous round left the dashboard through its shortcut, so each round goes back
        // first. The button is then looked up again, since it belongs to the page just built.
        w._nav(QStringLiteral("dashboard"));
        settle();
        auto* b = in_content<QPushButton>(QStringLiteral("go_") + key);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(b->size(), QSize(140, 36));
        EXPECT_TRUE(b->styleSheet().contains(c.color, Qt::CaseInsensitive));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
        EXPECT_EQ(w.cur_section, key);
        // All the sidebar buttons are checked, not just the target's: the mark must also have left
        // the one that had it, so k == key is the expected state for each button.
        for (auto& [k, nb] : w.navbtns) EXPECT_EQ(App::is_marked(nb), k == key) << k.toStdString();
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// --- Configuration -------------------------------------------------------------------------------

class ConfigTest : public UiTest {
protected:
    App& open() {
        App& w = start();
        w._nav(QStringLiteral("config"));
        settle();
        return w;
    }
    QLineEdit* entry(const char* field) const {
        return in_content<QLineEdit>(QString::fromUtf8(field));
    }
    QString info() const { return in_content<QLabel>(QStringLiteral("info"))->text(); }
    void press(const char* name) {
        QTest::mouseClick(in_content<QPushButton>(QString::fromUtf8(name)), Qt::LeftButton);
    }
};

TEST_F(ConfigTest, FormShowsTheStoredValues) {
    init_db();
    // A NULL path must show as an empty entry, which is the last row of the table below.
    sql("UPDATE configuracion SET ruta_salida_xml = NULL");
    open();
    struct Row {
        const char* field;
        const char* text;
        int width;
    };
    const Row rows[] = {{"rif_agente", "J000000000", 150},
                        {"nombre_agente", "FUNDACION ZARVELIA", 500},
                        {"valor_ut", "43.0", 100},
                        {"ruta_salida_xml", "", 500}};
    for (const auto& r : rows) {
        ASSERT_TRUE(entry(r.field)) << r.field;
        EXPECT_EQ(entry(r.field)->text(), QString::fromUtf8(r.text)) << r.field;
        EXPECT_EQ(entry(r.field)->width(), r.width) << r.field;
    }
    // The two figures belong together: 3% of 3,583.33 is 107.50. Both follow the tax unit, here
    // 43, so the tests that save another one expect both to move.
    EXPECT_EQ(info(), QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.3,583.33 Sustraendo=Bs.107.50"));
    auto* guardar = in_content<QPushButton>(QStringLiteral("guardar"));
    EXPECT_EQ(guardar->size(), QSize(200, 38));
    EXPECT_EQ(in_content<QPushButton>(QStringLiteral("browse"))->size(), QSize(40, 28));
}

// A stored tax unit that is not a number leaves the strip at the default of 43.
TEST_F(ConfigTest, StripFallsBackTo43ForAnUnreadableTaxUnit) {
    init_db();
    // SQLite can keep text in a numeric column when the text does not convert to a number, so the
    // row really holds "abc". The entry shows that text unchanged, and only the calculated line
    // uses the default.
    sql("UPDATE configuracion SET valor_ut = 'abc'");
    open();
    EXPECT_EQ(entry("valor_ut")->text(), QStringLiteral("abc"));
    EXPECT_EQ(info(), QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.3,583.33 Sustraendo=Bs.107.50"));
}

// The parameter is the text typed as tax unit. Each one runs as a test of its own with a new
// fixture, so a text that was wrongly stored cannot affect the next.
class RefusedTaxUnit : public ConfigTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedTaxUnit, GivesValorInvalidoAndStoresNothing) {
    App& w = open();
    // A valid change in another field is typed along with the bad tax unit. If the form stored its
    // fields one by one before checking the tax unit, the RIF would read V111111111 below.
    entry("rif_agente")->setText(QStringLiteral("V111111111"));
    entry("valor_ut")->setText(QString::fromUtf8(GetParam()));
    press("guardar");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Valor invalido"));
    const auto cfg = get_config();
    EXPECT_EQ(cfg.get_text("rif_agente"), "J000000000");
    EXPECT_DOUBLE_EQ(cfg.get_double("valor_ut"), 43.0);
    // updated_at is still NULL, so the refused save did not touch the row at all, not even by
    // writing the old values again. The period held in memory and the status text must be
    // unchanged as well.
    EXPECT_TRUE(cfg.is_null("updated_at"));
    EXPECT_DOUBLE_EQ(w.cur_periodo->get_double("valor_ut"), 43.0);
    EXPECT_EQ(status_left(w), QStringLiteral("Listo"));
}

// The texts fall into groups: blank, not a number, separators that fit no grouping ("1.23,45" has
// two digits after the point), a comma with an exponent, not finite, and zero or less. "1e999"
// overflows a double to infinity. 1000000000.01 lies just above 1e9, which AcceptedTaxUnitTexts
// shows to be still accepted, so the pair fixes the upper limit.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedTaxUnit,
                         ::testing::Values("", "   ", "abc", "1.23,45", "43,5,0", "4,3e1", "inf",
                                           "-inf", "nan", "infinity", "1e999", "0", "0.0", "-0",
                                           "-43", "1000000000.01", "5e9"));

TEST_F(ConfigTest, SaveStoresTrimmedTextsAndShowsTheNewTaxUnitAtOnce) {
    App& w = open();
    const QString before = info();
    // The RIF is cleaned more than the other texts: "  j-12345678-9 " loses its blanks and hyphens
    // and gets a capital letter, giving J123456789. The name below loses only its outer blanks and
    // keeps its upper and lower case.
    entry("rif_agente")->setText(QStringLiteral("  j-12345678-9 "));
    entry("nombre_agente")->setText(QStringLiteral(" Clinica Demo "));
    entry("valor_ut")->setText(QStringLiteral(" 43.50 "));
    entry("ruta_salida_xml")->setText(QString());
    press("guardar");

    const auto cfg = get_config();
    EXPECT_EQ(cfg.get_text("rif_agente"), "J123456789");
    EXPECT_EQ(cfg.get_text("nombre_agente"), "Clinica Demo");
    // Comparing exactly is fine here, as 43.5 has an exact binary form.
    EXPECT_EQ(cfg.get_double("valor_ut"), 43.5);
    EXPECT_EQ(cfg.get_text("ruta_salida_xml"), "");
    EXPECT_FALSE(cfg.is_null("updated_at"));

    // The status line is read right after the click, with no change of page, so saving itself must
    // refresh it. It shows 43.50 while the stored period row keeps 43, as checked further down.
    EXPECT_EQ(w.sbar->right_text(),
              QStringLiteral("Periodo: 202503 | UT: Bs. 43.50 | Quorvi Retenciones ISLR v1.0"));
    EXPECT_EQ(status_left(w), QStringLiteral("Configuracion guardada"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Info);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("OK"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Guardado"));

    // The page stays as typed, its information line follows the saved tax unit, and the stored
    // period row keeps its own.
    EXPECT_NE(info(), before);
    // With 43.5 the minimum is 3,625.00, and 3% of it is 108.75. The RIF entry still holds the
    // hyphens as typed, so the save updated this line without building the form again.
    EXPECT_EQ(info(), QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.3,625.00 Sustraendo=Bs.108.75"));
    EXPECT_EQ(entry("rif_agente")->text(), QStringLiteral("  j-12345678-9 "));
    EXPECT_DOUBLE_EQ(get_all_periodos().front().get_double("valor_ut"), 43.0);

    // The next visit shows the stored values and the new figures.
    w._nav(QStringLiteral("config"));
    settle();
    EXPECT_EQ(entry("valor_ut")->text(), QStringLiteral("43.5"));
    EXPECT_EQ(entry("rif_agente")->text(), QStringLiteral("J123456789"));
    EXPECT_EQ(info(), QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.3,625.00 Sustraendo=Bs.108.75"));
}

// The cases fix how separators are read. With both kinds present, the last one is the decimal
// mark: "1.234,56" is 1234.56 and "1,043.50" is 1043.5. A single separator followed by exactly
// three digits groups thousands, so "1.234" is 1234, while "43,5" is 43.5. The limits 0.01 and 1e9
// are themselves accepted.
TEST_F(ConfigTest, AcceptedTaxUnitTexts) {
    struct Case {
        const char* text;
        double stored;
        const char* status_ut;
    };
    const Case cases[] = {{"0.01", 0.01, "0.01"},
                          {"1e9", 1e9, "1,000,000,000.00"},
                          {"1e2", 100.0, "100.00"},
                          {".5", 0.5, "0.50"},
                          {"1234.5", 1234.5, "1,234.50"},
                          {"43,5", 43.5, "43.50"},
                          {"1.234,56", 1234.56, "1,234.56"},
                          {"1,043.50", 1043.5, "1,043.50"},
                          {"1.234", 1234.0, "1,234.00"}};
    App& w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The page stays open for all the cases, so the record of dialogs is emptied each time.
        // Otherwise the "OK" found below could be the one from the case before.
        dialogs.reset();
        entry("valor_ut")->setText(QString::fromUtf8(c.text));
        press("guardar");
        // The match is exact on purpose: the typed text must become the same double as the
        // literal, with no rounding to the two decimals that the status line shows.
        EXPECT_EQ(get_config().get_double("valor_ut"), c.stored);
        EXPECT_EQ(dialogs.last().title, QStringLiteral("OK"));
        EXPECT_TRUE(w.sbar->right_text().contains(QStringLiteral("UT: Bs. ") +
                                                  QString::fromUtf8(c.status_ut)));
    }
}

// Beside the tax unit, what it reads as, while it is typed; a screen reader hears the same.
TEST_F(ConfigTest, TheTaxUnitShowsWhatItReads) {
    open();
    auto* echo = in_content<QLabel>(QStringLiteral("valor_ut_leido"));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->text(), QStringLiteral("Leido: Bs. 43.00"));
    const std::pair<const char*, const char*> cases[] = {
        {"1.234,56", "Leido: Bs. 1,234.56"}, {"1,234.56", "Leido: Bs. 1,234.56"},
        {"43,00", "Leido: Bs. 43.00"},       {"1.234", "Leido: Bs. 1,234.00"},
        {"43.5x", "Monto no valido"},        {"", ""}};
    for (const auto& [typed, shown] : cases) {
        // With the whole text selected, the first key typed replaces it, as it would for a user.
        // The keys go in one by one, and the echo is checked after the last.
        entry("valor_ut")->selectAll();
        QTest::keyClicks(entry("valor_ut"), QString::fromUtf8(typed));
        // An empty string sends no keys, so the text of the previous case would stay selected in
        // the entry. Clearing it makes the empty case real.
        if (!*typed) entry("valor_ut")->clear();
        EXPECT_EQ(echo->text(), QString::fromUtf8(shown)) << typed;
        EXPECT_EQ(entry("valor_ut")->accessibleDescription(), QString::fromUtf8(shown)) << typed;
    }
    EXPECT_FALSE(echo->accessibleName().isEmpty());
    // It lies beside the entry, inside the page.
    EXPECT_GE(echo->mapTo(echo->window(), QPoint(0, 0)).x(),
              entry("valor_ut")->mapTo(echo->window(), QPoint(entry("valor_ut")->width(), 0)).x());
}

// "Formato de montos": chosen on Configuration, every page shows amounts that way at once (the
// status line, the strip, the tables, the entries' echo), a table still sorts them as numbers, and
// the next start keeps the choice.
TEST_F(ConfigTest, TheAmountFormatAppliesToEveryPageAndIsKept) {
    init_db();
    const auto pid = get_or_create_periodo(2025, 3).get_int("id");
    const auto b = get_or_create_beneficiario("V123456789", "PEREZ").get_int("id");
    // The amounts are chosen so that sorting by text gives the wrong order: as texts,
    // "1.234.567,50" comes before "15.000,00" and that before "999,00", the exact reverse of their
    // order as numbers. They are also stored largest first.
    for (double monto : {1234567.5, 15000.0, 999.0})
        insertar_retencion(pid, b, "F", "C", "03/03/2025", "002", monto, 3, monto * 0.03, 0);
    App& w = open();
    auto* formato = in_content<QComboBox>(QStringLiteral("formato_montos"));
    ASSERT_TRUE(formato);
    EXPECT_EQ(formato->currentText(), QStringLiteral("1,234.56"));
    EXPECT_FALSE(formato->accessibleName().isEmpty());
    formato->setCurrentIndex(formato->findText(QStringLiteral("1.234,56")));
    // The choice takes effect with this click. The strip, the status line and the echo are all
    // read before any page is changed, so each of them must be redrawn by the save.
    press("guardar");
    EXPECT_EQ(info(), QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.3.583,33 Sustraendo=Bs.107,50"));
    EXPECT_TRUE(w.sbar->right_text().contains(QStringLiteral("UT: Bs. 43,00")));
    EXPECT_EQ(in_content<QLabel>(QStringLiteral("valor_ut_leido"))->text(),
              QStringLiteral("Leido: Bs. 43,00"));

    w._nav(QStringLiteral("retenciones"));
    settle();
    auto* t = in_content<DataTable>(QStringLiteral("ret_tabla"));
    ASSERT_TRUE(t);
    // The column is found by its title, so the test does not depend on the order of the columns.
    // -1 means not found and stops the test below, before it is used as a position.
    int monto_col = -1;
    for (std::size_t c = 0; c < t->cols.size(); ++c)
        if (t->cols[c].title == "Monto") monto_col = static_cast<int>(c);
    ASSERT_GE(monto_col, 0);
    // The positions in cols count from the first text column, but the header counts from the
    // table's first column, so the offset has to be added before asking the header or the model.
    const int section = t->first_text_column() + monto_col;
    QHeaderView* h = t->body->horizontalHeader();
    // The click goes to the header's viewport, because that is where a header receives the mouse
    // and what sectionViewportPosition() measures from. It aims at the middle of the section, away
    // from the edges where a drag would resize the column. One click must sort in ascending order.
    QTest::mouseClick(
        h->viewport(), Qt::LeftButton, {},
        QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, 15));
    settle();
    QStringList shown;
    for (int r = 0; r < t->model()->rowCount(); ++r)
        shown << t->model()->index(r, section).data().toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("999,00"), QStringLiteral("15.000,00"),
                                  QStringLiteral("1.234.567,50")}));

    // The next start shows amounts the same way; "1,234.56" puts everything back.
    app.reset();
    // The format in use is shared by the whole process and outlives the window. Setting it back to
    // the point form first means that Coma, expected after open(), can come only from the stored
    // choice.
    usar_formato_montos(FormatoMontos::Punto);
    open();
    EXPECT_EQ(formato_montos(), FormatoMontos::Coma);
    formato = in_content<QComboBox>(QStringLiteral("formato_montos"));
    EXPECT_EQ(formato->currentText(), QStringLiteral("1.234,56"));
    formato->setCurrentIndex(0);
    press("guardar");
    EXPECT_EQ(info(), QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.3,583.33 Sustraendo=Bs.107.50"));
}

// The agent's fiscal address and phone, which its vouchers carry: shown, stored by "Guardar"
// trimmed, outside the configuration row, and named for a screen reader.
TEST_F(ConfigTest, TheAgentsAddressAndPhoneAreEditedWithTheRest) {
    init_db();
    // Only the address is stored beforehand, so the phone also covers a setting that has never
    // been saved: its entry must be empty.
    set_ajustes_agente({{AJUSTE_DOMICILIO, "Av. Lara, Barquisimeto"}});
    open();
    ASSERT_TRUE(entry("domicilio_fiscal"));
    ASSERT_TRUE(entry("telefono"));
    EXPECT_EQ(entry("domicilio_fiscal")->text(), QStringLiteral("Av. Lara, Barquisimeto"));
    EXPECT_EQ(entry("telefono")->text(), QString());
    EXPECT_EQ(entry("domicilio_fiscal")->accessibleName(), QStringLiteral("Domicilio Fiscal"));
    EXPECT_EQ(entry("telefono")->accessibleName(), QStringLiteral("Telefono"));
    // Tab goes through the form as it reads.
    QStringList order;
    // Qt's focus chain is a ring that also holds widgets Tab does not stop at, such as labels, so
    // only those that accept Tab focus are noted. The walk starts with the RIF entry itself and
    // ends after seven names.
    for (QWidget* w = entry("rif_agente"); order.size() < 7; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
    EXPECT_EQ(order, strings({"rif_agente", "nombre_agente", "valor_ut", "ruta_salida_xml",
                              "browse", "domicilio_fiscal", "telefono"}));
    entry("rif_agente")->setText(QStringLiteral("J123456789"));
    entry("domicilio_fiscal")->setText(QStringLiteral(" Calle Ñaure 5, Mérida "));
    entry("telefono")->setText(QStringLiteral("0274-1234567 "));
    press("guardar");
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Guardado"));
    // Only the outer blanks go: accents, the Ñ and the upper and lower case are stored as typed,
    // unlike a beneficiary's name, which is stored in capitals.
    EXPECT_EQ(get_ajuste_agente(AJUSTE_DOMICILIO), "Calle Ñaure 5, Mérida");
    EXPECT_EQ(get_ajuste_agente(AJUSTE_TELEFONO), "0274-1234567");

    // A refused tax unit stores none of them.
    entry("telefono")->setText(QStringLiteral("0000"));
    entry("valor_ut")->setText(QStringLiteral("abc"));
    press("guardar");
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Valor invalido"));
    EXPECT_EQ(get_ajuste_agente(AJUSTE_TELEFONO), "0274-1234567");
}

// A stored tax unit with three decimals starts with a decimal comma, so saving it unchanged does
// not read it as thousands.
TEST_F(ConfigTest, AStoredTaxUnitSavedUnchangedKeepsItsValue) {
    init_db();
    update_config({{"valor_ut", 9.125}});
    open();
    // Written as "9.125", the value would be read back as 9125, since a point before exactly three
    // digits groups thousands. The comma avoids that. 9.125 has an exact binary form, so the
    // comparison after saving can be exact.
    EXPECT_EQ(entry("valor_ut")->text(), QStringLiteral("9,125"));
    press("guardar");
    EXPECT_EQ(get_config().get_double("valor_ut"), 9.125);
}

TEST_F(ConfigTest, FolderChooserFillsTheEntryOnlyWhenAFolderIsChosen) {
    App& w = open();
    entry("ruta_salida_xml")->setText(QStringLiteral("/tecleado"));
    // Each press of the button uses one scripted answer, so the answer must be queued before the
    // click. An empty path stands for a cancelled chooser and must leave the typed text alone.
    dialogs.folders.push_back(QString());  // cancelled
    press("browse");
    EXPECT_EQ(entry("ruta_salida_xml")->text(), QStringLiteral("/tecleado"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::ChooseFolder);
    EXPECT_EQ(dialogs.last().title, QString());

    dialogs.folders.push_back(QStringLiteral("/salida/xml"));
    press("browse");
    EXPECT_EQ(entry("ruta_salida_xml")->text(), QStringLiteral("/salida/xml"));
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), "");  // stored only by "Guardar"
    EXPECT_EQ(status_left(w), QStringLiteral("Listo"));
}

// --- Beneficiaries -------------------------------------------------------------------------------

class BenefTest : public UiTest {
protected:
    // The rows are not stored in order of name, so a list in the right order must have been
    // sorted. By name they come out as GOMEZ, PEREZ, SUMINISTROS, ÑAÑEZ, with the Ñ after the S.
    void seed() {
        init_db();
        get_or_create_beneficiario("V123456789", "PEREZ GARCIA MARIA", "PNR", "MEDICO");
        get_or_create_beneficiario("J405060708", "SUMINISTROS DEL CENTRO C.A.", "PJD", "EMPRESA");
        get_or_create_beneficiario("V098765432", "GOMEZ ANA", "PNR", "MEDICO");
        get_or_create_beneficiario("E812345670", "ÑAÑEZ JOSÉ", "PNNR", "OTRO");
    }
    App& open() {
        App& w = start();
        w._nav(QStringLiteral("beneficiarios"));
        settle();
        return w;
    }
    // RIFs listed, top to bottom.
    QStringList listed() const {
        QStringList out;
        app->_btbl->flush();
        for (int i = 0; i < app->_btbl->n(); ++i) out << app->_btbl->cell_text(i, 0);
        return out;
    }
    // Puts `text` in the search entry and releases a key there (End: it types nothing).
    void search(const QString& text) {
        // setText() sends no key event, so the text alone does not act like typing. The key click
        // after it supplies the release that the search reacts to.
        app->_bsrc->setText(text);
        QTest::keyClick(app->_bsrc, Qt::Key_End);
    }
    // The click returns while the dialog is still open, so the test can fill it in. The result is
    // the page's own pointer, which the tests expect to be null once a save has closed the dialog.
    QDialog* open_dialog() {
        QTest::mouseClick(in_content<QPushButton>(QStringLiteral("benef_nuevo")), Qt::LeftButton);
        return app->_bdlg;
    }
    template <typename T>
    T* field(const char* name) const {
        return app->_bdlg->findChild<T*>(QString::fromUtf8(name));
    }
    void fill(const char* rif, const char* nombre, const char* tipo = nullptr,
              const char* categ = nullptr) {
        field<QLineEdit>("rif")->setText(QString::fromUtf8(rif));
        field<QLineEdit>("nombre")->setText(QString::fromUtf8(nombre));
        // A null choice leaves the combo box untouched, which is not the same as setting its
        // initial text: the kind follows the RIF's letter only until one is chosen. setEditText()
        // also takes texts that are not in the list.
        if (tipo) field<QComboBox>("tipo")->setEditText(QString::fromUtf8(tipo));
        if (categ) field<QComboBox>("categ")->setEditText(QString::fromUtf8(categ));
    }
    void press_guardar() {
        QTest::mouseClick(field<QPushButton>("guardar"), Qt::LeftButton);
        // Closing the dialog may need the event loop, so events are processed here before a test
        // looks at whether _bdlg is null or still open.
        settle();
    }
};

TEST_F(BenefTest, PageListsTheActiveBeneficiariesByNameAndInactiveOnesOnRequest) {
    seed();
    // The row made inactive is the first by name. It must be missing from the first list and take
    // row 0 once inactive rows are shown, so their place is by name and not at the end.
    sql("UPDATE beneficiarios SET activo = 0 WHERE rif = 'V098765432'");
    App& w = open();
    EXPECT_EQ(page_title(), QStringLiteral("Beneficiarios"));
    EXPECT_EQ(w._bsrc->placeholderText(), QStringLiteral("Buscar..."));
    EXPECT_EQ(w._bsrc->width(), 250);
    EXPECT_EQ(in_content<QPushButton>(QStringLiteral("benef_nuevo"))->size(), QSize(130, 32));
    EXPECT_EQ(listed(), (strings({"V123456789", "J405060708", "E812345670"})));
    auto* inactivos = in_content<QCheckBox>(QStringLiteral("benef_inactivos"));
    ASSERT_TRUE(inactivos);
    EXPECT_EQ(inactivos->text(), QStringLiteral("Mostrar inactivos"));
    inactivos->click();
    EXPECT_EQ(listed(), (strings({"V098765432", "V123456789", "J405060708", "E812345670"})));
    EXPECT_EQ(w._btbl->text_color(0), QColor(QStringLiteral("#A0A0A0")));  // the inactive one
    EXPECT_EQ(w._btbl->text_color(1), QColor(GRAY));
    EXPECT_EQ(w._btbl->cols.size(), 4u);
    EXPECT_FALSE(w._btbl->checkbox);
    EXPECT_EQ(w._btbl->cell_text(0, 1), QStringLiteral("GOMEZ ANA"));
    EXPECT_EQ(w._btbl->cell_text(3, 2), QStringLiteral("PNNR"));
    EXPECT_EQ(w._btbl->cell_text(2, 3), QStringLiteral("EMPRESA"));
}

TEST_F(BenefTest, SearchFiltersOnEveryKeyRelease) {
    seed();
    struct Case {
        const char* query;
        QStringList rifs;
    };
    // The matches ignore case, outer blanks and accents, and look at both RIF and name: "v" is in
    // no seeded name and finds its two rows by the RIF's letter. Points and hyphens are ignored in
    // a typed RIF, yet "c.a." must still find the name that contains it. The expected RIFs are in
    // the order of the list, by name.
    const std::vector<Case> cases = {
        {"", strings({"V098765432", "V123456789", "J405060708", "E812345670"})},
        {"   ", strings({"V098765432", "V123456789", "J405060708", "E812345670"})},
        {"perez", strings({"V123456789"})},
        {" gomez ", strings({"V098765432"})},
        {"123456789", strings({"V123456789"})},  // a RIF's digits without its letter
        {"j4050", strings({"J405060708"})},
        {"v", strings({"V098765432", "V123456789"})},
        {"c.a.", strings({"J405060708"})},
        {"ñañez josé", strings({"E812345670"})},     // full case mapping beyond ASCII
        {"nanez jose", strings({"E812345670"})},     // typed without accents
        {"J-40506070-8", strings({"J405060708"})},   // a RIF typed with hyphens
        {"v.123.456.789", strings({"V123456789"})},  // or with points
        {"zzz", {}},
    };
    App& w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        search(QString::fromUtf8(c.query));
        EXPECT_EQ(listed(), c.rifs);
    }
    // A key that types nothing refills all the same: a row stored meanwhile shows up.
    search(QStringLiteral("gomez"));
    get_or_create_beneficiario("V555555555", "GOMEZ LUIS");
    // Shift leaves the text as it was, so a search that reacted only to changed text would miss
    // the new row.
    QTest::keyClick(w._bsrc, Qt::Key_Shift);
    EXPECT_EQ(listed(), (strings({"V098765432", "V555555555"})));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(BenefTest, DialogStartsEmptyWithTheChoices) {
    open();
    QDialog* d = open_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Nuevo Beneficiario"));
    EXPECT_EQ(d->size(), QSize(380, 250));
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(field<QLineEdit>("rif")->text(), QString());
    EXPECT_EQ(field<QLineEdit>("nombre")->width(), 200);
    auto items = [](QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    };
    auto* tipo = field<QComboBox>("tipo");
    auto* categ = field<QComboBox>("categ");
    // The lists are only suggestions: as both boxes are editable, a text outside them can be typed
    // and is stored as typed. The initial choices checked below are the first items.
    EXPECT_TRUE(tipo->isEditable());
    EXPECT_TRUE(categ->isEditable());
    EXPECT_EQ(tipo->currentText(), QStringLiteral("PNR"));
    EXPECT_EQ(categ->currentText(), QStringLiteral("MEDICO"));
    EXPECT_EQ(items(tipo), (strings({"PNR", "PNNR", "PJD", "PJND"})));
    EXPECT_EQ(items(categ), (strings({"MEDICO", "EMPRESA", "PROVEEDOR", "OTRO"})));
    EXPECT_EQ(tipo->width(), 200);
}

// Refusals show their box over the dialog, which stays open with what was typed; nothing is stored.
TEST_F(BenefTest, RefusedEntriesKeepTheDialogOpen) {
    struct Case {
        const char* rif;
        const char* nombre;
        const char* message;
    };
    // Outer blanks, hyphens and points are removed from a RIF, but an inner blank is not.
    // "V12345678" has one digit too few and X is not an accepted letter. A name of blanks only
    // counts as empty. With both fields wrong, only the message about the RIF appears.
    const Case cases[] = {
        {"V12 3456789", "PEREZ", "RIF invalido"},  // an inner blank is not removed
        {"V12345678", "PEREZ", "RIF invalido"},
        {"X123456789", "PEREZ", "RIF invalido"},
        {"", "PEREZ", "RIF invalido"},
        {"V123456789", "   ", "Nombre requerido"},
        {"V123456789", "", "Nombre requerido"},
        {"mal", "  ", "RIF invalido"},  // the RIF is tested first
    };
    App& w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rif) + "/" + c.nombre);
        dialogs.reset();
        QDialog* d = open_dialog();
        fill(c.rif, c.nombre);
        press_guardar();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.last().kind, Kind::Error);
        EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.message));
        // The message box must have the dialog as its parent, so that it opens over the dialog and
        // not behind it.
        EXPECT_EQ(dialogs.last().parent, d);
        ASSERT_TRUE(w._bdlg);
        EXPECT_TRUE(w._bdlg->isVisible());
        EXPECT_EQ(field<QLineEdit>("rif")->text(), QString::fromUtf8(c.rif));
        EXPECT_EQ(field<QLineEdit>("nombre")->text(), QString::fromUtf8(c.nombre));
        EXPECT_TRUE(get_all_beneficiarios(false).empty());
        // The refused dialog is still open, so it is closed here. The next round then starts with
        // a new one and not with these texts.
        w._bdlg->close();
        settle();
    }
}

TEST_F(BenefTest, SavedBeneficiaryIsStoredCleanAndListed) {
    struct Case {
        const char* rif;
        const char* nombre;
        const char* tipo;  // typed into the combo box, or null for the initial choice
        const char* categ;
        const char* stored_rif;
        const char* stored_nombre;
        const char* stored_tipo;
        const char* stored_categ;
    };
    // The first case leaves both boxes alone, so the kind moves from PNR to PJD because of the J,
    // while the category stays MEDICO. In the second the letter is V but PJD was chosen, and the
    // choice wins. Names are stored in capitals, É and Í included, whereas a typed kind such as
    // "Gobierno" keeps its lower case.
    const Case cases[] = {
        // The kind follows the RIF's letter until one is chosen: J is a domiciled company.
        {" j-40.506.070-8 ", " suministros c.a. ", nullptr, nullptr, "J405060708",
         "SUMINISTROS C.A.", "PJD", "MEDICO"},
        {"v-12.345.678-9", "pérez maría", "PJD", "EMPRESA", "V123456789", "PÉREZ MARÍA", "PJD",
         "EMPRESA"},
        {"G200000001", "ALCALDIA", "Gobierno", "publico", "G200000001", "ALCALDIA", "Gobierno",
         "publico"},  // typed, not among the choices: stored as typed
    };
    App& w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rif);
        open_dialog();
        fill(c.rif, c.nombre, c.tipo, c.categ);
        press_guardar();
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_FALSE(w._bdlg);  // closed
        const auto all = get_all_beneficiarios(false);
        const auto it = std::find_if(all.begin(), all.end(), [&](const BeneficiaryRecord& b) {
            return b.get_text("rif") == c.stored_rif;
        });
        // The search may end without a match, and the lines below dereference the iterator, so the
        // test must stop here in that case.
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->get_text("nombre"), c.stored_nombre);
        EXPECT_EQ(it->get_text("tipo_persona"), c.stored_tipo);
        EXPECT_EQ(it->get_text("categoria"), c.stored_categ);
        EXPECT_TRUE(listed().contains(QString::fromUtf8(c.stored_rif)));
    }
    // The test began with no beneficiaries, so three rows mean one for each case, with none stored
    // twice.
    EXPECT_EQ(get_all_beneficiarios(false).size(), 3u);
}

TEST_F(BenefTest, ExistingRifSaysSoAndKeepsTheDialogOpenWithNothingChanged) {
    seed();
    App& w = open();
    open_dialog();
    // The RIF is written with a small letter and hyphens, so it must be cleaned before it is
    // compared with the stored ones. Name, kind and category all differ from the stored row, so an
    // overwrite of any of them would show below.
    fill("v-12345678-9", "OTRO NOMBRE", "PJD", "EMPRESA");
    press_guardar();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, ScriptedDialogs::Kind::Warning);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Aviso"));
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("El RIF V123456789 ya existe: PEREZ GARCIA MARIA"));
    EXPECT_EQ(dialogs.last().parent, w._bdlg.data());
    EXPECT_TRUE(w._bdlg);
    const auto all = get_all_beneficiarios(false);
    EXPECT_EQ(all.size(), 4u);
    for (const auto& b : all) {
        if (b.get_text("rif") != "V123456789") continue;
        EXPECT_EQ(b.get_text("nombre"), "PEREZ GARCIA MARIA");
        EXPECT_EQ(b.get_text("tipo_persona"), "PNR");
        EXPECT_EQ(b.get_text("categoria"), "MEDICO");
    }
}

TEST_F(BenefTest, ListAfterASaveHonoursTheSearchText) {
    seed();
    App& w = open();
    search(QStringLiteral("gomez"));
    open_dialog();
    // The name is typed in lower case and stored in capitals, and it must still match the "gomez"
    // left in the search entry. The list is filled again by the save itself, with no key pressed
    // there.
    fill("V555555555", "gomez luis");
    press_guardar();
    EXPECT_EQ(w._bsrc->text(), QStringLiteral("gomez"));
    EXPECT_EQ(listed(), (strings({"V098765432", "V555555555"})));

    open_dialog();
    fill("V666666666", "ZAPATA");
    press_guardar();
    EXPECT_EQ(listed(), (strings({"V098765432", "V555555555"})));
    // Four seeded rows and two new ones make six: ZAPATA was stored, and only the search text
    // keeps it out of the list.
    EXPECT_EQ(get_all_beneficiarios(false).size(), 6u);
}

TEST_F(BenefTest, RebuiltPageStartsWithAnEmptySearch) {
    seed();
    App& w = open();
    search(QStringLiteral("perez"));
    EXPECT_EQ(listed().size(), 1);
    w._nav(QStringLiteral("beneficiarios"));
    settle();
    // The entry is read through w after the page was built again, because the earlier one belonged
    // to the old page. The filter is not carried over, so all four rows are back.
    EXPECT_EQ(w._bsrc->text(), QString());
    EXPECT_EQ(listed().size(), 4);
}

}  // namespace
}  // namespace quorvi::testing
