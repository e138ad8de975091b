// The agent: its RIF in Configuration, the notice while it is the seed's example, the checks of its
// RIF before a declaration, and several agents, each in its own data folder.

#include <QDialog>
#include <QListWidget>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "database/database.h"
#include "ui/agents.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// The invoice number's column of the Withholdings page.
constexpr int FACTURA_COL = 4;

class AgentTest : public UiTest {
protected:
    QLineEdit* entry(const char* field) const {
        return in_content<QLineEdit>(QString::fromUtf8(field));
    }
    void press(const char* name) {
        auto* b = in_content<QPushButton>(QString::fromUtf8(name));
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    QString notice() const {
        auto* t = in_content<QLabel>(QStringLiteral("aviso_texto"));
        return t ? t->text() : QString();
    }
    // One line of March 2025 for a beneficiary of `rif`.
    static void line(const char* rif, const char* nombre, const char* factura) {
        const auto per = get_or_create_periodo(2025, 3);
        const auto b = get_or_create_beneficiario(rif, nombre);
        insertar_retencion(per.get_int("id"), b.get_int("id"), factura, factura, "05/03/2025",
                           "002", 1500.0, 3, 45.0, 0);
    }
    // The invoice numbers the Withholdings page shows.
    QStringList facturas() {
        app->_nav(QStringLiteral("retenciones"));
        settle();
        QStringList out;
        DataTable* t = app->_rtbl;
        if (!t) return out;
        t->flush();
        for (int r = 0; r < t->n(); ++r) out << t->cell_text(r, FACTURA_COL);
        return out;
    }
};

// --- The agent's RIF in Configuration ----------------------------------------------------------

struct RifCase {
    const char* typed;
    const char* stored;  // null: refused with "RIF invalido"
};

class ConfigRif : public AgentTest, public ::testing::WithParamInterface<RifCase> {};

TEST_P(ConfigRif, IsNormalisedOrRefused) {
    const RifCase& c = GetParam();
    App& w = start();
    w._nav(QStringLiteral("config"));
    entry("rif_agente")->setText(QString::fromUtf8(c.typed));
    entry("nombre_agente")->setText(QStringLiteral("CLINICA DEMO C.A."));
    press("guardar");
    const ConfigRecord cfg = get_config();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    if (c.stored) {
        EXPECT_EQ(dialogs.last().text, QStringLiteral("Guardado"));
        EXPECT_EQ(cfg.get_text("rif_agente"), c.stored);
        EXPECT_EQ(w.sbar->agent_text(),
                  QStringLiteral("CLINICA DEMO C.A. (%1)").arg(QString::fromUtf8(c.stored)));
    } else {
        EXPECT_EQ(dialogs.last().kind, Kind::Error);
        EXPECT_EQ(dialogs.last().text, QStringLiteral("RIF invalido"));
        // Nothing of the form is stored.
        EXPECT_EQ(cfg.get_text("rif_agente"), SEED_RIF_AGENTE);
        EXPECT_EQ(cfg.get_text("nombre_agente"), SEED_NOMBRE_AGENTE);
        EXPECT_TRUE(cfg.is_null("updated_at"));
        EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Listo"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigRif,
    ::testing::Values(RifCase{"J123456789", "J123456789"}, RifCase{"J-30123456-7", "J301234567"},
                      RifCase{"  j-12345678-9 ", "J123456789"},
                      RifCase{"v.12.345.678-9", "V123456789"}, RifCase{"", nullptr},
                      RifCase{"V 123456789", nullptr}, RifCase{"J12345678", nullptr},
                      RifCase{"G1234567890", nullptr}, RifCase{"X123456789", nullptr}));

// --- The notice while the agent is the seed's example --------------------------------------------

TEST_F(AgentTest, SeedAgentShowsANoticeThatLeadsToConfiguration) {
    App& w = start();
    EXPECT_EQ(notice(), QStringLiteral("El agente es el de ejemplo: indique su RIF y su razon "
                                       "social en Configuracion."));
    press("go_config");
    EXPECT_EQ(w.cur_section, QStringLiteral("config"));

    entry("rif_agente")->setText(QStringLiteral("J-30123456-7"));
    entry("nombre_agente")->setText(QStringLiteral("CLINICA DEMO C.A."));
    press("guardar");
    w._nav(QStringLiteral("dashboard"));
    settle();
    EXPECT_EQ(notice(), QString());
    EXPECT_EQ(in_content<QFrame>(QStringLiteral("aviso_config")), nullptr);
}

TEST_F(AgentTest, StoredInvalidRifIsShownOnTheDashboard) {
    init_db();
    update_config({{"rif_agente", std::string("J-3012")}, {"nombre_agente", std::string("C.A.")}});
    start();
    EXPECT_EQ(notice(), QStringLiteral("El RIF del agente (J-3012) no es valido: corrijalo en "
                                       "Configuracion antes de generar la declaracion."));
}

// --- The agent's RIF before a declaration ------------------------------------------------------

struct DeclCase {
    const char* name;
    const char* rif;   // stored agent RIF
    bool asked;        // the seed's example RIF is asked about
    bool answer;       // the answer given
    const char* attr;  // RifAgente written; null: nothing written
};

class DeclarationRif : public AgentTest, public ::testing::WithParamInterface<DeclCase> {};

TEST_P(DeclarationRif, IsCheckedBeforeTheFileIsWritten) {
    const DeclCase& c = GetParam();
    init_db();
    update_config({{"rif_agente", std::string(c.rif)}});
    line("V123456789", "PEREZ MARIA", "F-1");
    App& w = start();
    w._nav(QStringLiteral("genxml"));
    settle();
    const fs::path dir = base() / "salida";
    app->_xout->setText(qpath(dir));
    dialogs.answers.push_back(c.answer);
    w._gen_xml();

    ASSERT_FALSE(dialogs.shown.empty());
    const auto& first = dialogs.shown.front();
    if (c.asked) {
        EXPECT_EQ(first.kind, Kind::Ask);
        EXPECT_EQ(first.text, QStringLiteral("El RIF del agente es el de ejemplo (J000000000). "
                                             "Generar la declaracion con ese RIF?"));
    } else if (!c.attr) {
        EXPECT_EQ(first.kind, Kind::Error);
        EXPECT_EQ(first.text, QStringLiteral("El RIF del agente (%1) no es valido. Corrijalo en "
                                             "Configuracion antes de generar la declaracion.")
                                  .arg(QString::fromUtf8(c.rif)));
    }
    const fs::path file = dir / "XML_relacionRetencionesISLR_202503.xml";
    ASSERT_EQ(fs::exists(file), c.attr != nullptr);
    EXPECT_EQ(get_historial_xml().size(), c.attr ? 1u : 0u);
    if (c.attr) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(std::string("RifAgente=\"") + c.attr + "\""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeclarationRif,
    ::testing::Values(DeclCase{"SeedRifAnsweredNo", "J000000000", true, false, nullptr},
                      DeclCase{"SeedRifAnsweredYes", "J000000000", true, true, "J000000000"},
                      DeclCase{"InvalidStoredRifIsRefused", "J-3012", false, true, nullptr},
                      DeclCase{"EmptyStoredRifIsRefused", "", false, true, nullptr},
                      DeclCase{"OlderFilesRifIsWrittenNormalised", "j-30123456-7", false, true,
                               "J301234567"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Several agents ----------------------------------------------------------------------------

// Two agents: the one of the test's base folder with its lines, and another in its own folder.
class SeveralAgents : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        init_db();
        update_config({{"rif_agente", std::string("J111111111")},
                       {"nombre_agente", std::string("CLINICA NORTE C.A.")}});
        line("V123456789", "PEREZ MARIA", "NORTE-1");
        line("V222222222", "GOMEZ ANA", "NORTE-2");
        other_ = base() / "agentes" / "sur";
    }
    fs::path other_;
};

TEST_F(SeveralAgents, LinesOfOneAgentNeverAppearUnderTheOther) {
    App& w = start();
    EXPECT_EQ(facturas(), QStringList({QStringLiteral("NORTE-1"), QStringLiteral("NORTE-2")}));

    // The other folder does not exist yet: it is created with a database of its own.
    open_agent_folder(w, qpath(other_));
    settle();
    EXPECT_TRUE(fs::exists(other_ / DB_NAME));
    EXPECT_EQ(w.cur_section, QStringLiteral("dashboard"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvi Retenciones ISLR v1.0 - FUNDACION ZARVELIA"));
    EXPECT_EQ(w.sbar->toolTip(), QStringLiteral("Datos: ") + qpath(other_ / DB_NAME));
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
    EXPECT_EQ(facturas(), QStringList());

    // Its own agent and a line of its own.
    update_config({{"rif_agente", std::string("J222222222")},
                   {"nombre_agente", std::string("CLINICA SUR C.A.")}});
    line("V123456789", "PEREZ MARIA", "SUR-1");
    EXPECT_EQ(facturas(), QStringList({QStringLiteral("SUR-1")}));

    // Back to the first agent: its lines alone, and the second agent's beneficiaries are not its.
    open_agent_folder(w, qpath(base()));
    settle();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvi Retenciones ISLR v1.0 - CLINICA NORTE C.A."));
    EXPECT_EQ(w.sbar->agent_text(), QStringLiteral("CLINICA NORTE C.A. (J111111111)"));
    EXPECT_EQ(facturas(), QStringList({QStringLiteral("NORTE-1"), QStringLiteral("NORTE-2")}));
    EXPECT_EQ(get_all_beneficiarios().size(), 2u);

    // Both folders are remembered, the one in use first.
    EXPECT_EQ(recent_folders(), QStringList({qpath(base()), qpath(other_)}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SeveralAgents, ADiscardedImportPreviewDoesNotFollowToTheOtherAgent) {
    App& w = start();
    Record r;
    r.set("rif", std::string("V123456789"));
    w._preview.add_record(r);
    open_agent_folder(w, qpath(other_));
    EXPECT_TRUE(w._preview.empty());
}

// An agent's folder with backups but no database file is not opened empty without a word.
TEST_F(SeveralAgents, AFolderWithBackupsButNoDatabaseOffersTheNewestGoodBackup) {
    fs::create_directories(other_);
    set_base_dir(other_);
    init_db();
    update_config({{"nombre_agente", std::string("CLINICA SUR C.A.")}});
    backup_db();
    for (const char* side : {"", "-wal", "-shm"}) fs::remove((other_ / DB_NAME).string() + side);
    set_base_dir(base());

    App& w = start();
    dialogs.answers.push_back(true);
    open_agent_folder(w, qpath(other_));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Ask);
    EXPECT_TRUE(dialogs.last().text.startsWith(
        QStringLiteral("No se encontro el archivo de datos ") + qpath(other_ / DB_NAME)))
        << dialogs.last().text.toStdString();
    EXPECT_EQ(_base_dir(), other_);
    EXPECT_EQ(get_config().get_text("nombre_agente"), "CLINICA SUR C.A.");
}

TEST_F(SeveralAgents, AFolderThatCannotHoldDataKeepsTheAgentOpen) {
    App& w = start();
    const fs::path file = base() / "no_es_carpeta";
    std::ofstream(file) << "x";
    w.guard([&] { open_agent_folder(w, qpath(file / "sub")); });
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_EQ(_base_dir(), base());
    EXPECT_EQ(facturas(), QStringList({QStringLiteral("NORTE-1"), QStringLiteral("NORTE-2")}));
}

TEST_F(SeveralAgents, EmpresasDialogListsTheRecentFoldersAndOpensAnother) {
    fs::create_directories(other_.parent_path());
    remember_folder(qpath(other_.parent_path()));  // a folder that exists, used before
    remember_folder(qpath(base() / "borrada"));    // one that no longer exists is not listed
    start();
    press("empresas");
    auto* dlg = app->findChild<QDialog*>();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Empresas"));
    auto* list = dlg->findChild<QListWidget*>(QStringLiteral("agentes_lista"));
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->accessibleName().isEmpty());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), qpath(base()));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("CLINICA NORTE C.A. (J111111111)  (en uso)"));
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toString(), qpath(other_.parent_path()));

    // "Otra carpeta..." chooses a folder and opens it; the dialog closes.
    dialogs.folders.push_back(qpath(other_));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("agentes_otra")), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialogs.last().kind, Kind::ChooseFolder);
    EXPECT_EQ(_base_dir(), other_);
    EXPECT_EQ(app->findChild<QDialog*>(), nullptr);
    EXPECT_EQ(facturas(), QStringList());

    // Back with the list: Enter on the first agent's folder.
    app->_nav(QStringLiteral("dashboard"));
    press("empresas");
    dlg = app->findChild<QDialog*>();
    list = dlg->findChild<QListWidget*>(QStringLiteral("agentes_lista"));
    ASSERT_EQ(list->item(1)->data(Qt::UserRole).toString(), qpath(base()));
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    EXPECT_EQ(_base_dir(), base());
    EXPECT_EQ(facturas(), QStringList({QStringLiteral("NORTE-1"), QStringLiteral("NORTE-2")}));
}

// The list names each folder by its agent, read from its database without a file made or changed
// there, over the folder's path; a folder forgotten leaves the list and keeps its data.
TEST_F(SeveralAgents, EmpresasNamesEachAgentAndForgetsAFolder) {
    fs::create_directories(other_);
    set_base_dir(other_);
    init_db();
    update_config({{"rif_agente", std::string("J222222222")},
                   {"nombre_agente", std::string("CLINICA SUR C.A.")}});
    set_base_dir(base());
    const fs::path empty_dir = base() / "vacia";
    fs::create_directories(empty_dir);
    remember_folder(qpath(empty_dir));
    remember_folder(qpath(other_));
    auto files_in = [](const fs::path& d) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
        return out;
    };
    const auto other_files = files_in(other_), empty_files = files_in(empty_dir);
    const auto other_time = fs::last_write_time(other_ / DB_NAME);

    start();
    press("empresas");
    auto* dlg = app->findChild<QDialog*>();
    ASSERT_TRUE(dlg);
    auto* list = dlg->findChild<QListWidget*>(QStringLiteral("agentes_lista"));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("CLINICA NORTE C.A. (J111111111)  (en uso)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("CLINICA SUR C.A. (J222222222)"));
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toString(), qpath(other_));
    EXPECT_EQ(list->item(1)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("CLINICA SUR C.A. (J222222222), carpeta ") + qpath(other_));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("vacia (sin datos)"));
    EXPECT_EQ(files_in(other_), other_files);
    EXPECT_EQ(files_in(empty_dir), empty_files);
    EXPECT_EQ(fs::last_write_time(other_ / DB_NAME), other_time);

    auto* olvidar = dlg->findChild<QPushButton*>(QStringLiteral("agentes_olvidar"));
    ASSERT_TRUE(olvidar);
    EXPECT_FALSE(olvidar->accessibleName().isEmpty());
    list->setCurrentRow(0);
    EXPECT_FALSE(olvidar->isEnabled());  // the folder in use stays
    list->setCurrentRow(2);
    QTest::mouseClick(olvidar, Qt::LeftButton);
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(recent_folders().contains(qpath(empty_dir)));
    EXPECT_TRUE(recent_folders().contains(qpath(other_)));
    EXPECT_TRUE(fs::is_directory(empty_dir));
    EXPECT_TRUE(dialogs.shown.empty());
}

// Opening another agent keeps the period chosen when that agent has it; otherwise today's month.
TEST_F(SeveralAgents, SwitchingKeepsTheChosenPeriodWhenTheOtherAgentHasIt) {
    get_or_create_periodo(2025, 1);
    get_or_create_periodo(2025, 2);
    fs::create_directories(other_);
    set_base_dir(other_);
    init_db();
    get_or_create_periodo(2025, 1);
    set_base_dir(base());
    App& w = start();
    w._on_per_chg(QStringLiteral("202501"));
    open_agent_folder(w, qpath(other_));
    settle();
    EXPECT_EQ(periodo_key(), QStringLiteral("202501"));
    open_agent_folder(w, qpath(base()));
    settle();
    EXPECT_EQ(periodo_key(), QStringLiteral("202501"));
    w._on_per_chg(QStringLiteral("202502"));
    open_agent_folder(w, qpath(other_));
    settle();
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
}

TEST_F(SeveralAgents, EmpresasDialogClosesWithEscapeOrCancelar) {
    start();
    for (bool escape : {true, false}) {
        press("empresas");
        auto* dlg = app->findChild<QDialog*>();
        ASSERT_TRUE(dlg);
        if (escape)
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("agentes_cancelar")),
                              Qt::LeftButton);
        settle();
        EXPECT_EQ(app->findChild<QDialog*>(), nullptr);
        EXPECT_EQ(_base_dir(), base());
    }
}

TEST_F(SeveralAgents, AboutBoxNamesTheAgentAndTheDataFile) {
    start();
    press("acerca_de");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Acerca de"));
    const QString text = dialogs.last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Agente: CLINICA NORTE C.A. (J111111111)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Archivo de datos: ") + qpath(base() / DB_NAME)))
        << text.toStdString();
}

}  // namespace
}  // namespace quorvi::testing
