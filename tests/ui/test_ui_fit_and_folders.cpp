// The window on small screens, the folder choosers that open where the last folder of their
// purpose was, and the History page opening a declaration's folder.

#include <QDir>
#include <QTableView>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/history_page.h"
#include "ui/window_fit.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class FitTest : public UiTest {};

// The first window is no larger than the screen's free area less the frame; the minimum stays
// 1000 x 600 where that area allows it.
TEST_F(FitTest, TheFirstWindowFitsTheScreen) {
    const struct {
        QSize area, first, minimum;
    } cases[] = {
        {{1920, 1050}, {1180, 720}, {1000, 600}},  // a desktop
        {{1366, 728}, {1180, 688}, {1000, 600}},   // 1366 x 768 with a panel
        {{1024, 570}, {1014, 530}, {1000, 530}},   // a netbook's 1024 x 600
        {{1000, 560}, {990, 520}, {990, 520}},     // 1000 x 600 with a panel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area.width());
        available_screen_area = [a = c.area] { return a; };
        App& w = start();
        settle();
        EXPECT_EQ(w.size(), c.first);
        EXPECT_EQ(w.minimumSize(), c.minimum);
        // The status line, at the window's foot, is inside it.
        EXPECT_LE(w.sbar->mapTo(&w, QPoint(0, w.sbar->height())).y(), w.height());
        app.reset();
        settle();
    }
}

// Each folder chooser opens in the folder last chosen for its purpose, also after a restart; the
// purposes do not mix.
TEST_F(FitTest, FolderChoosersOpenWhereTheirPurposeLastChose) {
    init_db();
    update_config({{"rif_agente", std::string("J123456789")}});
    const auto per = get_or_create_periodo(2025, 3);
    const auto b = get_or_create_beneficiario("V123456789", "PEREZ MARIA");
    insertar_retencion(per.get_int("id"), b.get_int("id"), "F-1", "C-1", "05/03/2025", "002", 15000,
                       3, 342.5, 107.5);
    const fs::path salida = base() / "salida", exportes = base() / "exportes";
    fs::create_directories(salida);
    fs::create_directories(exportes);
    auto click = [this](const char* page, const char* button) {
        app->_nav(QString::fromLatin1(page));
        settle();
        QTest::mouseClick(in_content<QPushButton>(QString::fromLatin1(button)), Qt::LeftButton);
        settle();
        return dialogs.last();
    };

    start();
    dialogs.folders = {qpath(salida), qpath(exportes)};
    EXPECT_EQ(click("genxml", "xml_browse").dir, QString());
    EXPECT_EQ(click("retenciones", "ret_excel").dir, QString());
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        if (restart) {
            app.reset();
            settle();
            start();
        }
        const auto xml = click("genxml", "xml_browse");
        EXPECT_EQ(xml.kind, Kind::ChooseFolder);
        EXPECT_EQ(xml.dir, qpath(salida));
        EXPECT_EQ(click("config", "browse").dir, qpath(salida));  // the same purpose
        EXPECT_EQ(click("retenciones", "ret_excel").dir, qpath(exportes));
    }
    // A folder that no longer exists is not offered.
    fs::remove_all(exportes);
    EXPECT_EQ(click("retenciones", "ret_excel").dir, QString());
}

// "Abrir carpeta" and Enter on a row of the History page hand the file's folder to the desktop;
// a folder that is gone says so.
TEST_F(FitTest, HistoryOpensTheFolderOfADeclaration) {
    init_db();
    const auto per = get_or_create_periodo(2025, 3);
    const fs::path kept = base() / "declaraciones", gone = base() / "borrada";
    fs::create_directories(kept);
    const std::string name = "XML_relacionRetencionesISLR_202503.xml";
    registrar_xml(per.get_int("id"), name, (gone / name).string(), 1, 100.0, 3.0);
    registrar_xml(per.get_int("id"), name, (kept / name).string(), 2, 200.0, 6.0);
    std::vector<QUrl> opened;
    const auto restore = HistoryPage::open_url;
    HistoryPage::open_url = [&opened](const QUrl& u) {
        opened.push_back(u);
        return true;
    };
    start_active();
    app->_nav(QStringLiteral("historial"));
    settle();
    auto* abrir = in_content<QPushButton>(QStringLiteral("hist_abrir"));
    ASSERT_TRUE(abrir);
    EXPECT_FALSE(abrir->accessibleName().isEmpty());
    QTest::mouseClick(abrir, Qt::LeftButton);  // no row chosen yet
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Elija un archivo de la lista"));

    auto* t = in_content<DataTable>(QStringLiteral("hist_tabla"));
    t->flush();
    ASSERT_EQ(t->model()->rowCount(), 2);
    // Newest first: the second file written, in the folder that exists.
    t->body->setCurrentIndex(t->model()->index(0, 0));
    QTest::mouseClick(abrir, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(qpath(kept)));
    EXPECT_EQ(app->sbar->left_text(), QStringLiteral("Carpeta abierta: ") + qpath(kept));

    t->body->setFocus();
    t->body->setCurrentIndex(t->model()->index(1, 0));
    dialogs.reset();
    QTest::keyClick(t->body, Qt::Key_Return);
    settle();
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("La carpeta %1 ya no existe").arg(qpath(gone)));
    HistoryPage::open_url = restore;
}

}  // namespace
}  // namespace quorvi::testing
