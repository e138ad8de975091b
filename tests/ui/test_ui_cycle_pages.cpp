// The pages of the monthly cycle after the import: Withholdings, XML generation, Reports and
// History, driven through their widgets with scripted dialogs.

#include <QApplication>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "child_process.h"
#include "database/connection.h"
#include "rules/rules.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// Scripted dialogs that also note whether the wait cursor was up when each box or chooser opened.
class CursorDialogs : public ScriptedDialogs {
public:
    std::vector<bool> busy;
    void message(QWidget* p, MsgKind k, const QString& title, const QString& text) override {
        busy.push_back(QApplication::overrideCursor() != nullptr);
        ScriptedDialogs::message(p, k, title, text);
    }
    bool ask(QWidget* p, const QString& title, const QString& text) override {
        busy.push_back(QApplication::overrideCursor() != nullptr);
        return ScriptedDialogs::ask(p, title, text);
    }
    QString choose_folder(QWidget* p, const QString& title = {}, const QString& dir = {}) override {
        busy.push_back(QApplication::overrideCursor() != nullptr);
        return ScriptedDialogs::choose_folder(p, title, dir);
    }
};

struct Line {
    const char* rif;
    const char* nombre;
    const char* fac;
    const char* ctrl;
    const char* fecha;
    const char* cod;
    double monto, pct, ret, sust;
};

// March 2025 (the current period at start): four lines of three beneficiaries, stored in this
// order, so ids 1..4; storage lists them by date text, then id: 2, 3, 1, 4.
const Line MARCH[] = {
    {"V111111111", "PEREZ MARIA", "F-1", "C-1", "02/03/2025", "002", 1500.0, 3, 45.0, 107.5},
    {"J222222222", "SUMINISTROS C.A.", "A-7", "C-7", "01/03/2025", "055", 52340.75, 2, 1046.82, 0},
    {"V333333333", "GOMEZ ANA", "F-3", "C-3", "01/03/2025", "55", 1000.0, 2.5, 25.0, 0},
    {"V111111111", "PEREZ MARIA", "F-4", "C-4", "03/03/2025", "999", 200.0, 3, 6.0, 0},
};

class CyclePagesTest : public UiTest {
public:
    using UiTest::app;

    App& start() {
        app = std::make_unique<App>(cdialogs);
        app->show();
        return *app;
    }

    // Stores the March lines (and one line of February, which no March page may show).
    void seed() {
        init_db();
        // A real agent: the seed's example RIF would be asked about before every declaration.
        update_config({{"rif_agente", std::string("J123456789")}});
        march_ = get_or_create_periodo(2025, 3).get_int("id");
        for (const auto& l : MARCH) {
            const auto b = get_or_create_beneficiario(l.rif, l.nombre);
            insertar_retencion(march_, b.get_int("id"), l.fac, l.ctrl, l.fecha, l.cod, l.monto,
                               l.pct, l.ret, l.sust);
        }
        const std::int64_t feb = get_or_create_periodo(2025, 2).get_int("id");
        const auto other = get_or_create_beneficiario("V444444444", "OTRO FEBRERO");
        insertar_retencion(feb, other.get_int("id"), "X-1", "X-1", "10/02/2025", "002", 777.0, 3, 0,
                           0);
    }
    App& seeded(const char* page) {
        seed();
        App& w = start();
        w._nav(QString::fromUtf8(page));
        settle();
        return w;
    }

    DataTable* table(const char* name) const {
        return in_content<DataTable>(QString::fromUtf8(name));
    }
    QPushButton* button(const char* name) const {
        return in_content<QPushButton>(QString::fromUtf8(name));
    }
    QLabel* label(const char* name) const { return in_content<QLabel>(QString::fromUtf8(name)); }
    static QStringList row(const DataTable* t, int r) {
        QStringList out;
        for (int c = 0; c < static_cast<int>(t->cols.size()); ++c) out << t->cell_text(r, c);
        return out;
    }
    static QStringList column(const DataTable* t, int c) {
        QStringList out;
        for (int r = 0; r < t->n(); ++r) out << t->cell_text(r, c);
        return out;
    }
    static std::vector<std::int64_t> ids(const DataTable* t) {
        std::vector<std::int64_t> out;
        for (int r = 0; r < t->n(); ++r) out.push_back(t->row_id(r));
        return out;
    }
    static std::vector<bool> ticks(const DataTable* t) {
        std::vector<bool> out;
        for (int r = 0; r < t->n(); ++r) out.push_back(t->row_checked(r));
        return out;
    }
    // The stored flags of March's lines, in storage order.
    std::vector<bool> stored_flags() const {
        std::vector<bool> out;
        for (const auto& r : get_retenciones_periodo(march_))
            out.push_back(r.get_int("seleccionado"));
        return out;
    }
    static std::vector<std::tuple<std::string, std::string, int>> layout(const DataTable* t) {
        std::vector<std::tuple<std::string, std::string, int>> out;
        for (const auto& c : t->cols) out.emplace_back(c.key, c.title, c.width);
        return out;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
        return n;
    }
    QString xml_name() const { return QStringLiteral("XML_relacionRetencionesISLR_202503.xml"); }

    CursorDialogs cdialogs;
    std::int64_t march_ = 0;
};

using Layout = std::vector<std::tuple<std::string, std::string, int>>;

// --- Withholdings ------------------------------------------------------------------------------

TEST_F(CyclePagesTest, WithholdingsShowsTotalsAndEveryLineOfThePeriod) {
    seed();
    toggle_seleccion(4, false);  // an unticked line still counts in the totals
    start()._nav(QStringLiteral("retenciones"));
    struct Total {
        const char* name;
        const char* text;
        const QString& color;
    };
    for (const Total& t : {Total{"ret_registros", "Registros: 4", BLUE},
                           Total{"ret_monto", "Monto: Bs.55,040.75", NAVY},
                           Total{"ret_retenido", "Retenido: Bs.1,122.82", GREEN},
                           Total{"ret_benef", "Benef.: 3", TEAL},
                           // Beside them, the ticked lines: what the declaration will hold.
                           Total{"ret_sel_registros", "Seleccionados: 3", BLUE},
                           Total{"ret_sel_monto", "Monto: Bs.54,840.75", NAVY},
                           Total{"ret_sel_retenido", "Retenido: Bs.1,116.82", GREEN}}) {
        SCOPED_TRACE(t.name);
        QLabel* l = label(t.name);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->text(), QString::fromUtf8(t.text));
        EXPECT_TRUE(l->font().bold());
        EXPECT_EQ(l->font().pixelSize(), 12);
        EXPECT_TRUE(l->styleSheet().contains(t.color));
    }
    auto* del = button("ret_eliminar");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->text(), QStringLiteral("Eliminar Todo"));
    EXPECT_EQ(del->size(), QSize(120, 28));
    EXPECT_TRUE(del->styleSheet().contains(RED));

    DataTable* t = table("ret_tabla");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->checkbox);
    EXPECT_EQ(layout(t), (Layout{{"id", "#", 40},
                                 {"fecha_operacion", "Fecha", 80},
                                 {"rif", "RIF", 100},
                                 {"nombre", "Nombre", 160},
                                 {"numero_factura", "Factura", 90},
                                 {"codigo_concepto", "Cod", 40},
                                 {"mfmt", "Monto", 90},
                                 {"pfmt", "%", 35},
                                 {"rfmt", "Retenido", 85},
                                 {"sfmt", "Sust.", 70}}));
    ASSERT_EQ(t->n(), 4);
    EXPECT_EQ(ids(t), (std::vector<std::int64_t>{2, 3, 1, 4}));
    EXPECT_EQ(row(t, 0), strings({"2", "01/03/2025", "J222222222", "SUMINISTROS C.A.", "A-7", "055",
                                  "52,340.75", "2", "1,046.82", "0.00"}));
    EXPECT_EQ(row(t, 1), strings({"3", "01/03/2025", "V333333333", "GOMEZ ANA", "F-3", "55",
                                  "1,000.00", "2", "25.00", "0.00"}));
    EXPECT_EQ(row(t, 2), strings({"1", "02/03/2025", "V111111111", "PEREZ MARIA", "F-1", "002",
                                  "1,500.00", "3", "45.00", "107.50"}));
    EXPECT_EQ(ticks(t), (std::vector<bool>{true, true, true, false}));
    // Only the exact text "055" is blue; "55" is not.
    EXPECT_EQ(t->text_color(0), QColor(BLUE));
    EXPECT_EQ(t->text_color(1), QColor(GRAY));
    EXPECT_EQ(t->text_color(2), QColor(GRAY));
    EXPECT_TRUE(cdialogs.shown.empty());
}

TEST_F(CyclePagesTest, WithholdingsOfAnEmptyPeriodShowZeros) {
    start()._nav(QStringLiteral("retenciones"));
    EXPECT_EQ(label("ret_registros")->text(), QStringLiteral("Registros: 0"));
    EXPECT_EQ(label("ret_monto")->text(), QStringLiteral("Monto: Bs.0.00"));
    EXPECT_EQ(label("ret_retenido")->text(), QStringLiteral("Retenido: Bs.0.00"));
    EXPECT_EQ(label("ret_benef")->text(), QStringLiteral("Benef.: 0"));
    EXPECT_EQ(table("ret_tabla")->n(), 0);
}

// The page formats amounts itself for speed; every cell must read as fmt does, ties included.
TEST_F(CyclePagesTest, WithholdingsAmountsReadAsFmt) {
    init_db();
    const std::int64_t pid = get_or_create_periodo(2025, 3).get_int("id");
    const std::int64_t b = get_or_create_beneficiario("V111111111", "PEREZ MARIA").get_int("id");
    const double amounts[] = {0.0,         0.125,      2.675, 0.005,           -0.0035,
                              1234567.005, 999999.995, 1e13,  12345678901.125, -52340.75,
                              1e-5,        0.015,      1e300};
    for (double a : amounts) insertar_retencion(pid, b, "F", "C", "01/03/2025", "002", a, 3, a, a);
    start()._nav(QStringLiteral("retenciones"));
    DataTable* t = table("ret_tabla");
    ASSERT_EQ(t->n(), static_cast<int>(std::size(amounts)));
    for (int r = 0; r < t->n(); ++r) {
        const QString want = QString::fromStdString(fmt(amounts[r]));
        SCOPED_TRACE(want.toStdString());
        EXPECT_EQ(t->cell_text(r, 6), want);  // Monto
        EXPECT_EQ(t->cell_text(r, 8), want);  // Retenido
        EXPECT_EQ(t->cell_text(r, 9), want);  // Sust.
    }
}

// A tick on either page is stored at once and shows on the other page and after a rebuild.
TEST_F(CyclePagesTest, TickOnWithholdingsIsStoredAtOnceAndSeenOnXmlPage) {
    App& w = seeded("retenciones");
    table("ret_tabla")->toggle(3);  // id 4
    EXPECT_EQ(stored_flags(), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(label("ret_registros")->text(), QStringLiteral("Registros: 4"));

    w._nav(QStringLiteral("genxml"));
    EXPECT_EQ(ticks(table("xml_tabla")), (std::vector<bool>{true, true, true, false}));
    table("xml_tabla")->toggle(0);  // id 2
    table("xml_tabla")->toggle(3);  // id 4 again
    EXPECT_EQ(stored_flags(), (std::vector<bool>{false, true, true, true}));

    w._nav(QStringLiteral("retenciones"));
    EXPECT_EQ(ticks(table("ret_tabla")), (std::vector<bool>{false, true, true, true}));
    EXPECT_TRUE(cdialogs.shown.empty());
}

// A tick whose save fails (another process holds the database past the busy timeout) puts the
// box back and says so; the same for ticking or unticking every line at once. On both pages.
TEST_F(CyclePagesTest, ATickThatIsNotStoredGoesBackOnScreen) {
    App& w = seeded("retenciones");
    const std::string db = (base() / DB_NAME).string();
    Child holder([&db](int fd) {
        SQLite::Database c(db, SQLite::OPEN_READWRITE);
        c.exec("BEGIN IMMEDIATE");
        c.exec("UPDATE configuracion SET nombre_agente = nombre_agente");
        send_byte(fd, 'L');
        ::pause();
        return 0;
    });
    ASSERT_EQ(holder.read_byte(), 'L');
    for (const char* page : {"retenciones", "genxml"}) {
        SCOPED_TRACE(page);
        w._nav(QString::fromUtf8(page));
        settle();
        DataTable* t = table(page == std::string("genxml") ? "xml_tabla" : "ret_tabla");
        const std::size_t before = cdialogs.shown.size();
        t->toggle(0);
        EXPECT_EQ(ticks(t), (std::vector<bool>{true, true, true, true}));
        ASSERT_EQ(cdialogs.shown.size(), before + 1);
        EXPECT_EQ(cdialogs.last().title, QStringLiteral("Error"));
        EXPECT_TRUE(cdialogs.last().text.startsWith(
            QStringLiteral("No se guardo la marca; la casilla vuelve a como estaba.\n")))
            << cdialogs.last().text.toStdString();

        t->body->setFocus();
        QTest::keyClick(t->body, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(ticks(t), (std::vector<bool>{true, true, true, true}));
        ASSERT_EQ(cdialogs.shown.size(), before + 2);
        EXPECT_TRUE(cdialogs.last().text.startsWith(
            QStringLiteral("No se guardaron las marcas; las casillas vuelven a como estaban.")));
    }
    holder.kill();
    holder.wait();
    EXPECT_EQ(stored_flags(), (std::vector<bool>{true, true, true, true}));

    // Free again: the same tick is stored and shown.
    table("xml_tabla")->toggle(0);
    EXPECT_EQ(ticks(table("xml_tabla")), (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(stored_flags(), (std::vector<bool>{false, true, true, true}));
}

class DeleteAllTest : public CyclePagesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeleteAllTest, AsksAndDeletesOnlyOnYes) {
    const bool yes = GetParam();
    App& w = seeded("retenciones");
    registrar_xml(march_, "old.xml", "/x/old.xml", 4, 1, 1);
    cdialogs.answers.push_back(yes);
    QTest::mouseClick(button("ret_eliminar"), Qt::LeftButton);

    ASSERT_EQ(cdialogs.shown.size(), 1u);
    EXPECT_EQ(cdialogs.shown[0].kind, Kind::Ask);
    EXPECT_EQ(cdialogs.shown[0].title, QStringLiteral("Confirmar"));
    EXPECT_EQ(cdialogs.shown[0].text,
              QStringLiteral("Eliminar TODAS las retenciones del periodo 202503?"));
    EXPECT_EQ(get_retenciones_periodo(march_).size(), yes ? 0u : 4u);
    EXPECT_EQ(table("ret_tabla")->n(), yes ? 0 : 4);
    EXPECT_EQ(w.sbar->left_text(),
              yes ? QStringLiteral("Retenciones eliminadas") : QStringLiteral("Listo"));
    // The strip follows at once; other periods and the history stay.
    EXPECT_EQ(label("ret_registros")->text(),
              yes ? QStringLiteral("Registros: 0") : QStringLiteral("Registros: 4"));
    EXPECT_EQ(label("ret_retenido")->text(),
              yes ? QStringLiteral("Retenido: Bs.0.00") : QStringLiteral("Retenido: Bs.1,122.82"));
    EXPECT_EQ(get_retenciones_periodo(get_or_create_periodo(2025, 2).get_int("id")).size(), 1u);
    EXPECT_EQ(get_historial_xml().size(), 1u);

    w._nav(QStringLiteral("retenciones"));
    EXPECT_EQ(label("ret_registros")->text(),
              yes ? QStringLiteral("Registros: 0") : QStringLiteral("Registros: 4"));
}

INSTANTIATE_TEST_SUITE_P(Answer, DeleteAllTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "yes" : "no"; });

// --- XML generation ----------------------------------------------------------------------------

TEST_F(CyclePagesTest, XmlPageNumbersRowsAndKeepsStoredIdsAsRowIds) {
    seed();
    update_config({{"ruta_salida_xml", std::string("/srv/salida")}});
    start()._nav(QStringLiteral("genxml"));
    DataTable* t = table("xml_tabla");
    ASSERT_TRUE(t);
    EXPECT_EQ(layout(t), (Layout{{"seq", "#", 35},
                                 {"fecha_operacion", "Fecha", 80},
                                 {"rif", "RIF", 100},
                                 {"nombre", "Nombre", 160},
                                 {"numero_factura", "Factura", 90},
                                 {"numero_control", "Control", 90},
                                 {"codigo_concepto", "Cod", 40},
                                 {"mfmt", "Monto", 90},
                                 {"pfmt", "%", 30}}));
    EXPECT_EQ(column(t, 0), strings({"1", "2", "3", "4"}));
    EXPECT_EQ(ids(t), (std::vector<std::int64_t>{2, 3, 1, 4}));
    EXPECT_EQ(row(t, 1), strings({"2", "01/03/2025", "V333333333", "GOMEZ ANA", "F-3", "C-3", "55",
                                  "1,000.00", "2"}));
    EXPECT_EQ(t->text_color(0), QColor(BLUE));
    EXPECT_EQ(t->text_color(1), QColor(GRAY));

    EXPECT_EQ(app->_xout->text(), QStringLiteral("/srv/salida"));
    EXPECT_EQ(app->_xout->width(), 350);
    struct Btn {
        const char* name;
        const char* text;
        QSize size;
        const QString& color;
    };
    for (const Btn& b : {Btn{"xml_sel_todos", "Selec. Todos", {120, 28}, BLUE},
                         Btn{"xml_desel_todos", "Deselec. Todos", {130, 28}, GRAY},
                         Btn{"xml_browse", "...", {40, 28}, BLUE},
                         Btn{"xml_generar", "GENERAR XML", {160, 36}, GREEN}}) {
        SCOPED_TRACE(b.name);
        ASSERT_TRUE(button(b.name));
        EXPECT_EQ(button(b.name)->text(), QString::fromUtf8(b.text));
        EXPECT_EQ(button(b.name)->size(), b.size);
        EXPECT_TRUE(button(b.name)->styleSheet().contains(b.color));
    }
}

TEST_F(CyclePagesTest, XmlOutputEntryStartsEmptyWithoutStoredFolder) {
    start()._nav(QStringLiteral("genxml"));
    EXPECT_EQ(app->_xout->text(), QString());
    EXPECT_EQ(table("xml_tabla")->n(), 0);
    QTest::mouseClick(button("xml_sel_todos"), Qt::LeftButton);
    QTest::mouseClick(button("xml_desel_todos"), Qt::LeftButton);
    EXPECT_EQ(table("xml_tabla")->n(), 0);
    EXPECT_TRUE(cdialogs.shown.empty());
}

TEST_F(CyclePagesTest, BulkSelectionIsStoredAndShownOnBothPages) {
    App& w = seeded("genxml");
    QTest::mouseClick(button("xml_desel_todos"), Qt::LeftButton);
    EXPECT_EQ(stored_flags(), std::vector<bool>(4, false));
    EXPECT_EQ(ticks(table("xml_tabla")), std::vector<bool>(4, false));
    EXPECT_EQ(column(table("xml_tabla"), 0), strings({"1", "2", "3", "4"}));
    w._nav(QStringLiteral("retenciones"));
    EXPECT_EQ(ticks(table("ret_tabla")), std::vector<bool>(4, false));

    w._nav(QStringLiteral("genxml"));
    QTest::mouseClick(button("xml_sel_todos"), Qt::LeftButton);
    EXPECT_EQ(stored_flags(), std::vector<bool>(4, true));
    EXPECT_EQ(ticks(table("xml_tabla")), std::vector<bool>(4, true));
    // February's line is not touched by March's bulk changes.
    EXPECT_EQ(get_retenciones_periodo(get_or_create_periodo(2025, 2).get_int("id"), true).size(),
              1u);
}

TEST_F(CyclePagesTest, BrowseFillsTheEntryAndCancelKeepsIt) {
    seeded("genxml");
    cdialogs.folders = {QStringLiteral("/tmp/elegida"), QString()};
    QTest::mouseClick(button("xml_browse"), Qt::LeftButton);
    EXPECT_EQ(app->_xout->text(), QStringLiteral("/tmp/elegida"));
    QTest::mouseClick(button("xml_browse"), Qt::LeftButton);
    EXPECT_EQ(app->_xout->text(), QStringLiteral("/tmp/elegida"));
    ASSERT_EQ(cdialogs.shown.size(), 2u);
    EXPECT_EQ(cdialogs.shown[0].kind, Kind::ChooseFolder);
    EXPECT_EQ(cdialogs.shown[0].title, QString());
    EXPECT_TRUE(get_historial_xml().empty());
}

// The declaration's answers that write nothing: no period, no ticked line, chooser cancelled.
struct NothingCase {
    const char* name;
    std::function<void(CyclePagesTest&)> prepare;
    std::vector<Kind> shown;
    const char* title;
    const char* text;
};

class NothingWrittenTest : public CyclePagesTest,
                           public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingWrittenTest, WritesRecordsAndRemembersNothing) {
    const NothingCase& c = GetParam();
    App& w = seeded("genxml");
    c.prepare(*this);
    w._gen_xml();
    std::vector<Kind> kinds;
    for (const auto& s : cdialogs.shown) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, c.shown);
    EXPECT_EQ(cdialogs.last().title, QString::fromUtf8(c.title));
    EXPECT_EQ(cdialogs.last().text, QString::fromUtf8(c.text));
    EXPECT_TRUE(get_historial_xml().empty());
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), "");
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Listo"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(cdialogs.busy, std::vector<bool>(cdialogs.shown.size(), false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingWrittenTest,
    ::testing::Values(NothingCase{"NoPeriod",
                                  [](CyclePagesTest& f) { f.app->cur_periodo.reset(); },
                                  {Kind::Error},
                                  "Error",
                                  "Seleccione periodo"},
                      NothingCase{"NothingTicked",
                                  [](CyclePagesTest& f) {
                                      QTest::mouseClick(f.button("xml_desel_todos"),
                                                        Qt::LeftButton);
                                  },
                                  {Kind::Warning},
                                  "Aviso",
                                  "Sin registros"},
                      NothingCase{
                          "ChooserCancelled",
                          [](CyclePagesTest& f) { f.app->_xout->setText(QStringLiteral("  ")); },
                          {Kind::ChooseFolder},
                          "Carpeta de salida",
                          ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CyclePagesTest, GenerateIntoATypedNewFolderWritesRecordsAndReports) {
    App& w = seeded("retenciones");
    table("ret_tabla")->toggle(3);  // id 4 stays out of the declaration
    w._nav(QStringLiteral("genxml"));
    const fs::path dir = base() / "salida" / "marzo";
    app->_xout->setText(QStringLiteral("  ") + qpath(dir) + QStringLiteral(" \t"));
    QTest::mouseClick(button("xml_generar"), Qt::LeftButton);

    const fs::path file = dir / xml_name().toStdString();
    ASSERT_TRUE(fs::exists(file));
    const std::string text = read(file);
    EXPECT_EQ(count(text, "<DetalleRetencion>"), 3);
    EXPECT_EQ(count(text, "\r\n"), 2 + 9 * 3 + 1);
    EXPECT_EQ(text.find("F-4"), std::string::npos);

    ASSERT_EQ(cdialogs.shown.size(), 1u);
    EXPECT_EQ(cdialogs.last().kind, Kind::Info);
    EXPECT_EQ(cdialogs.last().title, QStringLiteral("XML Generado"));
    EXPECT_EQ(cdialogs.last().text,
              QStringLiteral("Archivo: %1\nRegistros: 3\nMonto: Bs. 54,840.75\n"
                             "Retenido: Bs. 1,116.82\n\nRuta: %2")
                  .arg(xml_name(), qpath(file)));
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("XML: %1 (3 reg)").arg(xml_name()));
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), dir.string());
    const auto hist = get_historial_xml();
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].get_int("total_registros"), 3);
    // The page is not rebuilt; lines stay as they were; no box under the wait cursor.
    EXPECT_EQ(ticks(table("xml_tabla")), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(cdialogs.busy, std::vector<bool>{false});

    // The next build of the page shows the folder used.
    w._nav(QStringLiteral("genxml"));
    EXPECT_EQ(app->_xout->text(), qpath(dir));
}

TEST_F(CyclePagesTest, GenerateIntoAChosenFolderLeavesTheEntryEmpty) {
    App& w = seeded("genxml");
    const fs::path dir = base() / "elegida";
    fs::create_directory(dir);
    cdialogs.folders.push_back(qpath(dir));
    w._gen_xml();
    ASSERT_EQ(cdialogs.shown.size(), 2u);
    EXPECT_EQ(cdialogs.shown[0].kind, Kind::ChooseFolder);
    EXPECT_EQ(cdialogs.shown[0].title, QStringLiteral("Carpeta de salida"));
    EXPECT_EQ(cdialogs.shown[1].title, QStringLiteral("XML Generado"));
    EXPECT_TRUE(fs::exists(dir / xml_name().toStdString()));
    EXPECT_EQ(app->_xout->text(), QString());
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), dir.string());
    EXPECT_EQ(cdialogs.busy, (std::vector<bool>{false, false}));
}

// A folder path that is a regular file, or lies under one: an "Error" box with the failure's
// text, nothing recorded or remembered, the status line unchanged.
class WriteFailureTest : public CyclePagesTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(WriteFailureTest, ShowsItsTextInAnErrorBox) {
    App& w = seeded("genxml");
    const fs::path blocker = base() / "soy_un_archivo";
    std::ofstream(blocker) << "x";
    const std::string sub = GetParam();
    const fs::path dir = sub.empty() ? blocker : blocker / sub;
    app->_xout->setText(qpath(dir));
    QTest::mouseClick(button("xml_generar"), Qt::LeftButton);

    ASSERT_EQ(cdialogs.shown.size(), 1u);
    EXPECT_EQ(cdialogs.last().kind, Kind::Error);
    EXPECT_EQ(cdialogs.last().title, QStringLiteral("Error"));
    EXPECT_FALSE(cdialogs.last().text.isEmpty());
    EXPECT_EQ(read(blocker), "x");
    EXPECT_TRUE(get_historial_xml().empty());
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), "");
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Listo"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(cdialogs.busy, std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Folder, WriteFailureTest, ::testing::Values("", "dentro"),
                         [](const auto& p) {
                             return *p.param ? std::string("UnderAFile") : std::string("IsAFile");
                         });

// --- Reports and history -----------------------------------------------------------------------

TEST_F(CyclePagesTest, ReportsSumPerConceptAndPerBeneficiary) {
    seeded("reportes");
    DataTable* ct = table("rep_concepto");
    DataTable* bt = table("rep_benef");
    ASSERT_TRUE(ct && bt);
    EXPECT_FALSE(ct->checkbox);
    EXPECT_EQ(layout(ct), (Layout{{"codigo_concepto", "Cod", 50},
                                  {"descripcion", "Concepto", 270},
                                  {"cantidad", "Cant", 60},
                                  {"tmfmt", "Total Monto", 130},
                                  {"trfmt", "Total Retenido", 130}}));
    EXPECT_EQ(layout(bt), (Layout{{"rif", "RIF", 100},
                                  {"nombre", "Nombre", 200},
                                  {"cantidad", "Fact.", 60},
                                  {"tmfmt", "Total Monto", 130},
                                  {"trfmt", "Total Retenido", 130}}));
    ASSERT_EQ(ct->n(), 4);
    EXPECT_EQ(row(ct, 0),
              strings({"002", "Honorarios Prof. No Mercantiles (PNR)", "1", "1,500.00", "45.00"}));
    EXPECT_EQ(row(ct, 1),
              strings({"055", "Servicios contratados (PJD)", "1", "52,340.75", "1,046.82"}));
    EXPECT_EQ(row(ct, 2), strings({"55", "Codigo 55", "1", "1,000.00", "25.00"}));
    EXPECT_EQ(row(ct, 3), strings({"999", "Codigo 999", "1", "200.00", "6.00"}));
    ASSERT_EQ(bt->n(), 3);
    EXPECT_EQ(row(bt, 0),
              strings({"J222222222", "SUMINISTROS C.A.", "1", "52,340.75", "1,046.82"}));
    EXPECT_EQ(row(bt, 1), strings({"V111111111", "PEREZ MARIA", "2", "1,700.00", "51.00"}));
    EXPECT_EQ(row(bt, 2), strings({"V333333333", "GOMEZ ANA", "1", "1,000.00", "25.00"}));
    for (DataTable* t : {ct, bt})
        for (int r = 0; r < t->n(); ++r) EXPECT_EQ(t->text_color(r), QColor(GRAY));
}

TEST_F(CyclePagesTest, ReportsOfAnEmptyPeriodShowOnlyHeaders) {
    start()._nav(QStringLiteral("reportes"));
    EXPECT_EQ(table("rep_concepto")->n(), 0);
    EXPECT_EQ(table("rep_benef")->n(), 0);
}

TEST_F(CyclePagesTest, HistoryListsEveryPeriodsFilesNewestFirst) {
    seed();
    const std::int64_t feb = get_or_create_periodo(2025, 2).get_int("id");
    registrar_xml(feb, "XML_relacionRetencionesISLR_202502.xml", "/a/f.xml", 1, 777.0, 0.0);
    registrar_xml(march_, "XML_relacionRetencionesISLR_202503.xml", "/a/m.xml", 4, 55040.75,
                  1122.82);
    start()._nav(QStringLiteral("historial"));
    DataTable* t = table("hist_tabla");
    ASSERT_TRUE(t);
    EXPECT_EQ(layout(t), (Layout{{"periodo", "Periodo", 70},
                                 {"fecha_generacion", "Fecha", 150},
                                 {"nombre_archivo", "Archivo", 280},
                                 {"total_registros", "Reg.", 60},
                                 {"tmfmt", "Total Monto", 120},
                                 {"trfmt", "Total Retenido", 120}}));
    ASSERT_EQ(t->n(), 2);
    const QStringList first = row(t, 0);
    EXPECT_EQ(first[0], QStringLiteral("202503"));
    EXPECT_EQ(first[1].size(), 19);  // YYYY-MM-DD HH:MM:SS
    EXPECT_EQ(first.mid(2),
              strings({"XML_relacionRetencionesISLR_202503.xml", "4", "55,040.75", "1,122.82"}));
    EXPECT_EQ(row(t, 1)[0], QStringLiteral("202502"));
    EXPECT_FALSE(label("hist_vacio"));
    EXPECT_FALSE(in_content<QComboBox>(QStringLiteral("periodo_combo")));
}

TEST_F(CyclePagesTest, EmptyHistorySaysSo) {
    start()._nav(QStringLiteral("historial"));
    EXPECT_EQ(table("hist_tabla")->n(), 0);
    QLabel* none = label("hist_vacio");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), QStringLiteral("Sin archivos generados"));
    EXPECT_EQ(none->font().pixelSize(), 14);
    EXPECT_TRUE(none->styleSheet().contains(GRAY));
}

// A line whose date is no calendar day, or whose control number is empty, is declared only when
// the user says so; No writes nothing.
TEST_F(CyclePagesTest, InvalidDatesOrControlsAskBeforeTheDeclaration) {
    seed();
    const auto b = get_or_create_beneficiario("V555555555", "ROJAS LUIS");
    insertar_retencion(march_, b.get_int("id"), "Z-9", "", "31/02/2025", "002", 100.0, 3, 3, 0);
    App& w = start();
    w._nav(QStringLiteral("genxml"));
    settle();
    const fs::path dir = base() / "salida";
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        cdialogs.reset();
        cdialogs.answers.push_back(yes);
        app->_xout->setText(qpath(dir));
        QTest::mouseClick(button("xml_generar"), Qt::LeftButton);
        ASSERT_FALSE(cdialogs.shown.empty());
        EXPECT_EQ(cdialogs.shown[0].kind, Kind::Ask);
        EXPECT_EQ(cdialogs.shown[0].title, QStringLiteral("Confirmar"));
        EXPECT_EQ(cdialogs.shown[0].text,
                  QStringLiteral("1 linea con fecha o numero de control invalido (facturas: "
                                 "Z-9). Generar de todos modos?"));
        EXPECT_EQ(fs::exists(dir / "XML_relacionRetencionesISLR_202503.xml"), yes);
        EXPECT_EQ(get_historial_xml().size(), yes ? 1u : 0u);
    }
}

}  // namespace
}  // namespace quorvi::testing
