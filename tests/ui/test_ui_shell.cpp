// The main window: start-up, status line, navigation, the guard around user actions, start-up
// failures and the window icon.

#include <SQLiteCpp/SQLiteCpp.h>

#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "db_damage.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class ShellTest : public UiTest {};

TEST_F(ShellTest, StartupCreatesTheMonthsPeriodAndWritesTheStatusLine) {
    App& w = start();
    // The title and the status line name the agent; the status line's tooltip the data file.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvi Retenciones ISLR v1.0 - FUNDACION ZARVELIA"));
    EXPECT_EQ(w.sbar->agent_text(), QStringLiteral("FUNDACION ZARVELIA (J000000000)"));
    EXPECT_EQ(w.sbar->toolTip(), QStringLiteral("Datos: ") + qpath(base() / DB_NAME));
    EXPECT_EQ(w.minimumSize(), QSize(1000, 600));
    EXPECT_EQ(w.size(), QSize(1180, 720));

    const auto periods = get_all_periodos();
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].get_text("periodo"), "202503");
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Listo"));
    EXPECT_EQ(w.sbar->right_text(),
              QStringLiteral("Periodo: 202503 | UT: Bs. 43.00 | Quorvi Retenciones ISLR v1.0"));
    EXPECT_EQ(w.cur_section, QStringLiteral("dashboard"));
    EXPECT_TRUE(App::is_marked(navbtn(QStringLiteral("dashboard"))));
    EXPECT_TRUE(w._preview.empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

// --- A data folder with backups but no usable database -------------------------------------------

struct NoUsableDatabase {
    const char* name;
    std::function<void(const fs::path& db)> break_it;
    const char* why;  // the question's first sentence; %1 stands for the data file
    const char* no;   // what No does
    // Beneficiaries after the start: on Si (the backup's one) and on No.
    std::size_t after_no;
};

void PrintTo(const NoUsableDatabase& c, std::ostream* os) { *os << c.name; }

class NoUsableDatabaseAtStart : public UiTest,
                                public ::testing::WithParamInterface<NoUsableDatabase> {
protected:
    // A database with one beneficiary, a good backup of it at 10:00 and a newer one at 11:00
    // with exactly one damaged index page.
    void prepare() {
        init_db();
        get_or_create_beneficiario("V123456789", "PEREZ MARIA");
        backup_db();
        set_clock([] {
            std::tm t = fixed_day(2025, 3, 15);
            t.tm_hour = 11;
            return t;
        });
        backup_db();
        damage_root(base() / "quorvi_retenciones_bk_20250315_110000.db", "idx_ret_periodo");
        set_clock([] { return fixed_day(2025, 3, 15); });
    }
};

// The start asks before it starts empty and offers the newest good backup: Si restores it, No goes
// on without it.
TEST_P(NoUsableDatabaseAtStart, AsksAndOffersTheNewestGoodBackup) {
    const auto& c = GetParam();
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        fs::remove_all(base());
        fs::create_directories(base());
        prepare();
        c.break_it(base() / DB_NAME);
        dialogs.reset();
        dialogs.answers.push_back(restore);
        start();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.last().kind, Kind::Ask);
        EXPECT_EQ(dialogs.last().title, QStringLiteral("Confirmar"));
        EXPECT_EQ(dialogs.last().text,
                  QString::fromUtf8(c.why).arg(qpath(base() / DB_NAME)) +
                      QStringLiteral("\n\nRestaurar la copia mas reciente en buen estado "
                                     "(quorvi_retenciones_bk_20250315_100000.db)?\n\n") +
                      QString::fromUtf8(c.no));
        EXPECT_EQ(get_all_beneficiarios(false).size(), restore ? 1u : c.after_no);
        app.reset();
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoUsableDatabaseAtStart,
    ::testing::Values(
        NoUsableDatabase{"Missing",
                         [](const fs::path& db) {
                             for (const char* side : {"", "-wal", "-shm"})
                                 fs::remove(db.string() + side);
                         },
                         "No se encontro el archivo de datos %1, y existen copias de seguridad.",
                         "No: empezar con una base de datos vacia.", 0},
        NoUsableDatabase{"EmptiedToZeroBytes",
                         [](const fs::path& db) {
                             for (const char* side : {"-wal", "-shm"})
                                 fs::remove(db.string() + side);
                             fs::resize_file(db, 0);
                         },
                         "El archivo de datos %1 esta vacio, y existen copias de seguridad.",
                         "No: empezar con una base de datos vacia.", 0},
        NoUsableDatabase{"WithoutTheWithholdingsTable",
                         [](const fs::path& db) {
                             SQLite::Database d(db.string(), SQLite::OPEN_READWRITE);
                             d.exec("DROP TABLE retenciones");
                         },
                         "El archivo de datos %1 no tiene la tabla de retenciones, y existen "
                         "copias de seguridad.",
                         "No: seguir con este archivo; se crean las tablas que faltan.", 1}),
    [](const auto& p) { return std::string(p.param.name); });

// When no backup passes its check, starting empty is still asked; No closes the program.
TEST_F(ShellTest, MissingDatabaseWithOnlyDamagedBackupsAsksBeforeStartingEmpty) {
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        fs::remove_all(base());
        fs::create_directories(base());
        init_db();
        backup_db();
        damage_root(base() / "quorvi_retenciones_bk_20250315_100000.db", "idx_ret_periodo");
        for (const char* side : {"", "-wal", "-shm"})
            fs::remove((base() / DB_NAME).string() + side);
        dialogs.reset();
        dialogs.answers.push_back(empty);
        std::ostringstream err;
        std::unique_ptr<App> w = start_app(dialogs, err);
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown[0].kind, Kind::Ask);
        EXPECT_EQ(dialogs.shown[0].text,
                  QStringLiteral("No se encontro el archivo de datos %1, y existen copias de "
                                 "seguridad.\n\nNinguna de las copias de seguridad de la carpeta "
                                 "%2 esta en buen estado.\n\nEmpezar con una base de datos "
                                 "vacia?\n\nNo: cerrar el programa.")
                      .arg(qpath(base() / DB_NAME), qpath(base())));
        EXPECT_EQ(static_cast<bool>(w), empty);
        EXPECT_EQ(fs::exists(base() / DB_NAME), empty);
        if (!empty) {
            ASSERT_EQ(dialogs.shown.size(), 2u);
            EXPECT_EQ(dialogs.last().kind, Kind::Error);
            EXPECT_EQ(dialogs.last().text,
                      QStringLiteral("No se abrio ninguna base de datos: el archivo %1 no existe "
                                     "y ninguna copia de seguridad de la carpeta %2 esta en buen "
                                     "estado.")
                          .arg(qpath(base() / DB_NAME), qpath(base())));
        }
    }
}

// Another program's database in place of ours: the start says so, names the file and stops,
// without adding a table to it.
TEST_F(ShellTest, AnotherProgramsDatabaseStopsTheStart) {
    init_db();
    backup_db();
    for (const char* side : {"", "-wal", "-shm"}) fs::remove((base() / DB_NAME).string() + side);
    {
        SQLite::Database d((base() / DB_NAME).string(),
                           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        d.exec("CREATE TABLE clientes (id INTEGER PRIMARY KEY, nombre TEXT)");
    }
    std::ostringstream err;
    EXPECT_FALSE(start_app(dialogs, err));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("El archivo %1 es una base de datos de otro programa (tablas: "
                             "clientes) y no tiene ninguna tabla de este programa; no se ha "
                             "modificado. Cierre el programa y mueva ese archivo a otra carpeta (o "
                             "cambiele el nombre). Al abrir de nuevo el programa le ofrecera "
                             "restaurar la copia de seguridad mas reciente en buen estado de la "
                             "carpeta %2: quorvi_retenciones_bk_20250315_100000.db.")
                  .arg(qpath(base() / DB_NAME), qpath(base())));
    SQLite::Database d((base() / DB_NAME).string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(d.execAndGet("SELECT group_concat(name) FROM sqlite_master").getString(), "clientes");
}

TEST_F(ShellTest, LaterStartInTheSameMonthReusesThePeriodWithItsStoredTaxUnit) {
    start();
    app.reset();
    update_config({{"valor_ut", 9.5}});
    App& w = start();
    EXPECT_EQ(get_all_periodos().size(), 1u);
    EXPECT_EQ(w.sbar->right_text(),
              QStringLiteral("Periodo: 202503 | UT: Bs. 43.00 | Quorvi Retenciones ISLR v1.0"));
}

TEST_F(ShellTest, NewMonthsPeriodTakesTheConfiguredTaxUnit) {
    init_db();
    update_config({{"valor_ut", 1234.5}});
    App& w = start();
    EXPECT_EQ(w.sbar->right_text(),
              QStringLiteral("Periodo: 202503 | UT: Bs. 1,234.50 | Quorvi Retenciones ISLR v1.0"));
}

TEST_F(ShellTest, SidebarHasEightButtonsInOrder) {
    App& w = start();
    const QStringList keys = strings({"dashboard", "config", "beneficiarios", "importar",
                                      "retenciones", "genxml", "reportes", "historial"});
    const QStringList labels =
        strings({"  Inicio", "  Configuracion", "  Beneficiarios", "  Importar Datos",
                 "  Retenciones", "  Generar XML", "  Reportes", "  Historial XML"});
    ASSERT_EQ(w.navbtns.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w.navbtns[i].first, keys[i]);
        EXPECT_EQ(w.navbtns[i].second->text(), labels[i]);
    }
}

// The version at the sidebar's foot stays above the status line, which is drawn over that foot.
TEST_F(ShellTest, SidebarVersionStaysAboveTheStatusLine) {
    App& w = start();
    for (const QSize size : {QSize(1000, 600), QSize(1366, 768)}) {
        w.resize(size);
        w.show();
        QApplication::processEvents();
        auto* ver = w.findChild<QLabel*>(QStringLiteral("version"));
        ASSERT_NE(ver, nullptr);
        EXPECT_EQ(ver->text(), QStringLiteral("v1.0 - Decreto 1808"));
        const QRect on_window(ver->mapTo(&w, QPoint(0, 0)), ver->size());
        const QRect status(w.sbar->mapTo(&w, QPoint(0, 0)), w.sbar->size());
        EXPECT_TRUE(ver->isVisible());
        EXPECT_EQ(status.top() - on_window.bottom() - 1, 10) << size.width();
    }
}

// Each sidebar button marks itself alone and builds its page under its header.
TEST_F(ShellTest, EachButtonMarksExactlyItsPage) {
    struct Case {
        const char* key;
        const char* title;
    };
    const Case cases[] = {
        {"config", "Configuracion"},
        {"beneficiarios", "Beneficiarios"},
        {"importar", "Importar Datos"},
        {"retenciones", "Retenciones del Periodo"},
        {"genxml", "Generar XML SENIAT"},
        {"reportes", "Reportes"},
        {"historial", "Historial de XML Generados"},
        {"dashboard", "Bienvenido a Retenciones ISLR"},
    };
    App& w = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QTest::mouseClick(navbtn(QString::fromUtf8(c.key)), Qt::LeftButton);
        settle();
        int marked = 0;
        for (auto& [k, b] : w.navbtns)
            if (App::is_marked(b)) {
                ++marked;
                EXPECT_EQ(k, QString::fromUtf8(c.key));
            }
        EXPECT_EQ(marked, 1);
        EXPECT_EQ(w.cur_section, QString::fromUtf8(c.key));
        EXPECT_EQ(page_title(), QString::fromUtf8(c.title));
        EXPECT_EQ(w.content->findChildren<QLabel*>(QStringLiteral("title")).size(), 1);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ShellTest, ChoosingTheShownPageBuildsItAnew) {
    App& w = start();
    w._nav(QStringLiteral("importar"));
    QPointer<QFrame> before = in_content<QFrame>(QStringLiteral("header"));
    ASSERT_TRUE(before);
    QTest::mouseClick(navbtn(QStringLiteral("importar")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(before);  // the old page is gone
    EXPECT_TRUE(in_content<QFrame>(QStringLiteral("header")));
    EXPECT_EQ(page_title(), QStringLiteral("Importar Datos"));
}

TEST_F(ShellTest, UnknownKeyLeavesTheContentEmptyAndNoButtonMarked) {
    App& w = start();
    w._nav(QStringLiteral("nada"));
    settle();
    EXPECT_TRUE(w.content->findChildren<QWidget*>().isEmpty());
    for (auto& [k, b] : w.navbtns) EXPECT_FALSE(App::is_marked(b)) << k.toStdString();
    EXPECT_EQ(w.cur_section, QStringLiteral("nada"));

    // A later period change rebuilds nothing.
    w._on_per_chg(QStringLiteral("202503"));
    settle();
    EXPECT_TRUE(w.content->findChildren<QWidget*>().isEmpty());
}

TEST_F(ShellTest, HeaderCardAndCardHaveTheirLooks) {
    App& w = start();
    w._nav(QStringLiteral("config"));
    settle();
    auto* header = in_content<QFrame>(QStringLiteral("header"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->height(), 70);
    const QPoint at = header->mapTo(w.content, QPoint(0, 0));
    EXPECT_EQ(at, QPoint(20, 20));
    EXPECT_EQ(header->width(), w.content->width() - 40);
    auto* title = in_content<QLabel>(QStringLiteral("title"));
    EXPECT_EQ(title->font().pixelSize(), 22);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(in_content<QLabel>(QStringLiteral("subtitle"))->text(),
              QStringLiteral("Agente y parametros"));

    QFrame* card = w._card();
    EXPECT_EQ(card->parentWidget(), w.page());
    EXPECT_TRUE(card->styleSheet().contains(CARD));
    EXPECT_TRUE(card->styleSheet().contains(QStringLiteral("border-radius: 8px")));
}

TEST_F(ShellTest, StatusLineKeepsTheLastOutcome) {
    App& w = start();
    w.sbar->left(QStringLiteral("Configuracion guardada"));
    QTest::mouseClick(navbtn(QStringLiteral("reportes")), Qt::LeftButton);
    w._update_sbar();
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Configuracion guardada"));
}

// A long outcome (a data folder's path) is cut before the agent and period on the right, never
// drawn under them; the whole text stays readable as the label's text and tooltip.
TEST_F(ShellTest, LongStatusTextStopsBeforeTheRightSide) {
    App& w = start();
    w.resize(1000, 600);
    w.show();
    const QString path = QStringLiteral(
        "Datos: /home/usuario/Documentos/Empresas/Clinica del Sur "
        "C.A./Contabilidad/2026/quorvi_retenciones.db");
    w.sbar->left(path);
    QApplication::processEvents();
    auto* left = w.sbar->findChild<QLabel*>(QStringLiteral("sbar_left"));
    auto* agent = w.sbar->findChild<QLabel*>(QStringLiteral("sbar_agent"));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(w.sbar->left_text(), path);
    EXPECT_EQ(left->toolTip(), path);
    EXPECT_LE(w.minimumSizeHint().width(), 1000);
    EXPECT_LE(left->geometry().right(), agent->geometry().left());
    EXPECT_GE(agent->geometry().left(), w.sbar->width() / 3);
}

// --- The guard -----------------------------------------------------------------------------------

TEST_F(ShellTest, FailingActionShowsErrorAndTheWindowStaysUsable) {
    App& w = start();
    w._nav(QStringLiteral("config"));
    auto* b = w.page()->button(w.page(), QStringLiteral("Falla"), {},
                               [] { throw std::runtime_error("disco lleno"); });
    w.page()->place(b, QMargins());
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("disco lleno"));
    EXPECT_EQ(dialogs.last().parent, &w);
    EXPECT_TRUE(w.isVisible());

    QTest::mouseClick(navbtn(QStringLiteral("historial")), Qt::LeftButton);
    EXPECT_EQ(page_title(), QStringLiteral("Historial de XML Generados"));
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(ShellTest, FailureOtherThanAnExceptionTypeStillShowsAnError) {
    App& w = start();
    w.guard([] { throw 42; });
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_FALSE(dialogs.last().text.isEmpty());
}

// Check box toggles and key releases run through the guard too; a box whose toggle failed goes
// back to its state before.
TEST_F(ShellTest, FailingTickAndKeyReleaseShowErrors) {
    App& w = start();
    DataTable* t = w.page()->table(w.page(), {{"a", "A", 50}}, true, [](std::int64_t, bool) {
        throw std::runtime_error("sin conexion");
    });
    w.page()->place(t, QMargins(), true);
    Record r;
    t->add_row(r, 9);
    t->toggle(0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("sin conexion"));
    EXPECT_EQ(t->get_selected(), (std::vector<std::int64_t>{9}));

    QLineEdit* e = make_entry(w.page(), 100, 12, QStringLiteral("Buscar..."));
    w.page()->place(e, QMargins());
    w.page()->key_release(e, [] { throw std::runtime_error("tecla"); });
    QTest::keyClick(e, Qt::Key_A);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("tecla"));
    EXPECT_EQ(e->text(), QStringLiteral("a"));
}

TEST(FileFilters, NamedFiltersBecomeQtFilterText) {
    EXPECT_EQ(filter_string({{QStringLiteral("Excel"), QStringLiteral("*.xlsx *.xls")},
                             {QStringLiteral("Todo"), QStringLiteral("*.*")}}),
              QStringLiteral("Excel (*.xlsx *.xls);;Todo (*.*)"));
}

// A storage failure inside a period change is reported, not silently swallowed.
TEST_F(ShellTest, StorageFailureInAPeriodChoiceShowsErrorAndKeepsThePeriod) {
    App& w = start();
    w._nav(QStringLiteral("retenciones"));
    settle();
    auto* combo = in_content<QComboBox>(QStringLiteral("periodo_combo"));
    ASSERT_TRUE(combo);
    const fs::path db = base() / DB_NAME;
    fs::remove(db);
    fs::remove(fs::path(db.string() + "-wal"));
    fs::remove(fs::path(db.string() + "-shm"));
    fs::create_directory(db);  // the database file can no longer be opened

    emit combo->textActivated(QStringLiteral("202503"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_FALSE(dialogs.last().text.isEmpty());
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
    EXPECT_EQ(page_title(), QStringLiteral("Retenciones del Periodo"));
    EXPECT_TRUE(w.isVisible());
}

// --- Start-up failures
// -----------------------------------------------------------------------------

TEST_F(ShellTest, StartupFailureIsPrintedShownAndReported) {
    fs::create_directory(base() / DB_NAME);  // init_db cannot open its file
    std::ostringstream err;
    std::unique_ptr<App> w = start_app(dialogs, err);
    EXPECT_FALSE(w);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
    EXPECT_FALSE(dialogs.last().text.isEmpty());
    EXPECT_NE(err.str().find(dialogs.last().text.toStdString()), std::string::npos) << err.str();
}

TEST_F(ShellTest, StartAppGivesTheWindowWhenStartupSucceeds) {
    std::ostringstream err;
    std::unique_ptr<App> w = start_app(dialogs, err);
    ASSERT_TRUE(w);
    EXPECT_TRUE(err.str().empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

// --- The icon
// --------------------------------------------------------------------------------------

TEST_F(ShellTest, IconFileIsAppliedAfterStart) {
    fs::copy_file(QUORVI_ICON_PATH, base() / ICON_FILE);
    App& w = start();
    EXPECT_TRUE(w.windowIcon().isNull() || w.windowIcon().cacheKey() == QIcon().cacheKey());
    QTest::qWait(350);
    ASSERT_FALSE(w.windowIcon().isNull());
    EXPECT_FALSE(w.windowIcon().availableSizes().isEmpty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ShellTest, WithoutIconFileTheDefaultIconStaysAndNothingIsShown) {
    App& w = start();
    const qint64 before = w.windowIcon().cacheKey();
    QTest::qWait(350);
    EXPECT_EQ(w.windowIcon().cacheKey(), before);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ShellTest, DamagedIconFileLeavesTheDefaultIconSilently) {
    std::ofstream(base() / ICON_FILE) << "not an icon";
    App& w = start();
    QTest::qWait(350);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(IconFile, HoldsTheFourSizesDrawnAsTheLogo) {
    QImageReader reader(QStringLiteral(QUORVI_ICON_PATH));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    QList<int> sizes;
    do {
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        ASSERT_EQ(img.width(), img.height());
        sizes << img.width();
        const int s = img.width();
        // Transparent corner, TEAL ring, white letter stroke somewhere in the middle.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(QColor(img.pixel(s / 2, s / 10 + 1)).name(), TEAL.toLower()) << s;
        bool white = false;
        for (int x = s / 4; x < 3 * s / 4 && !white; ++x)
            white = QColor(img.pixel(x, s / 2)).lightness() > 200;
        EXPECT_TRUE(white) << s;
    } while (reader.jumpToNextImage());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{16, 32, 48, 256}));
}

}  // namespace
}  // namespace quorvi::testing
