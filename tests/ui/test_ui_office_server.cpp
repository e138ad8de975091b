// The office's server from the window: "Empresas" leads to it, the agent of the folder in use is
// copied onto it and opened there, the window names the server while it is in use, a folder takes
// the window back to its file, and a server agent is copied back into a folder and backed up. One
// throwaway PostgreSQL server for the whole program; without its binaries every case skips.

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <cstdlib>
#include <filesystem>

#include "database/database.h"
#include "database/pg_storage.h"
#include "pg_server.h"
#include "ui/agents.h"
#include "ui/server_dialog.h"
#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class OfficeServer : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        server_ = PgTestServer::instance();
        if (!server_) GTEST_SKIP() << PgTestServer::missing_text();
        settings_ = server_->fresh_database();
        init_db();
        update_config({{"rif_agente", std::string("J111111111")},
                       {"nombre_agente", std::string("CLINICA NORTE C.A.")}});
        const auto per = get_or_create_periodo(2025, 3);
        const auto b = get_or_create_beneficiario("V123456789", "PEREZ MARIA");
        for (const char* f : {"NORTE-1", "NORTE-2"})
            insertar_retencion(per.get_int("id"), b.get_int("id"), f, f, "05/03/2025", "002",
                               1500.0, 3, 45.0, 0);
    }
    void TearDown() override {
        usar_archivo();
        UiTest::TearDown();
    }

    template <class W>
    W* in_dialog(const char* name) {
        auto* dlg = app->findChild<QDialog*>();
        return dlg ? dlg->findChild<W*>(QString::fromUtf8(name)) : nullptr;
    }
    void click(const char* name) {
        auto* b = in_dialog<QPushButton>(name);
        ASSERT_TRUE(b) << name;
        ASSERT_TRUE(b->isVisible()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // "Empresas", then "Servidor de la oficina...", with the test server typed in.
    void open_server_dialog_typed() {
        app->_nav(QStringLiteral("dashboard"));
        settle();
        auto* empresas = app->findChild<QPushButton*>(QStringLiteral("empresas"));
        ASSERT_TRUE(empresas);
        QTest::mouseClick(empresas, Qt::LeftButton);
        settle();
        click("agentes_servidor");
        auto* dlg = app->findChild<QDialog*>();
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Servidor de la oficina"));
        for (const char* field :
             {"servidor_host", "servidor_puerto", "servidor_base", "servidor_usuario"})
            EXPECT_FALSE(in_dialog<QLineEdit>(field)->accessibleName().isEmpty()) << field;
        in_dialog<QLineEdit>("servidor_host")->setText(QString::fromStdString(settings_.host));
        in_dialog<QLineEdit>("servidor_puerto")->setText(QString::fromStdString(settings_.port));
        in_dialog<QLineEdit>("servidor_base")->setText(QString::fromStdString(settings_.database));
        in_dialog<QLineEdit>("servidor_usuario")->setText(QString::fromStdString(settings_.user));
    }
    // The invoice numbers the Withholdings page shows, opened afresh.
    QStringList facturas() {
        app->_nav(QStringLiteral("retenciones"));
        settle();
        return shown_facturas();
    }
    // The invoice numbers of the Withholdings page as it is on screen.
    QStringList shown_facturas() {
        QStringList out;
        DataTable* t = app->_rtbl;
        if (!t) return out;
        t->flush();
        for (int r = 0; r < t->n(); ++r) out << t->cell_text(r, 4);
        return out;
    }
    QStringList agents_listed() {
        QStringList out;
        auto* list = in_dialog<QListWidget>("servidor_agentes");
        for (int i = 0; list && i < list->count(); ++i)
            out << list->item(i)->data(Qt::UserRole).toString();
        return out;
    }

    PgTestServer* server_ = nullptr;
    PgSettings settings_;
};

TEST_F(OfficeServer, TheFoldersAgentGoesOntoTheServerAndIsOpenedThere) {
    App& w = start();
    open_server_dialog_typed();
    in_dialog<QLineEdit>("servidor_esquema")->setText(QStringLiteral("norte"));
    click("servidor_copiar");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Info);
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("esquema \"norte\"")))
        << dialogs.last().text.toStdString();
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("2 lineas")))
        << dialogs.last().text.toStdString();
    EXPECT_EQ(agents_listed(), QStringList({QStringLiteral("norte")}));
    EXPECT_TRUE(archivo_en_uso());  // the copy changes nothing of what is open
    // The server is remembered for the next time; no password is.
    EXPECT_EQ(saved_server().host, settings_.host);
    EXPECT_EQ(saved_server().database, settings_.database);

    dialogs.reset();
    click("servidor_abrir");
    EXPECT_EQ(app->findChild<QDialog*>(), nullptr);
    EXPECT_FALSE(archivo_en_uso());
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.last().text.toStdString();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvi Retenciones ISLR v1.0 - CLINICA NORTE C.A."));
    const QString where =
        QStringLiteral("servidor %1:%2, base %3, esquema norte")
            .arg(QString::fromStdString(settings_.host), QString::fromStdString(settings_.port),
                 QString::fromStdString(settings_.database));
    EXPECT_EQ(w.sbar->toolTip(), QStringLiteral("Datos: ") + where);
    EXPECT_EQ(data_in_use(), where);
    EXPECT_TRUE(
        about_text().contains(QStringLiteral("Datos en el servidor de la oficina: ") + where))
        << about_text().toStdString();
    // The lines are the server's; another accountant's new line shows when the window comes back
    // to the front.
    EXPECT_EQ(facturas(), QStringList({QStringLiteral("NORTE-1"), QStringLiteral("NORTE-2")}));
    {
        PgStorage other(settings_, "norte");
        const auto per = other.get_or_create_periodo(2025, 3).get_int("id");
        const auto b = other.get_or_create_beneficiario("V222222222", "GOMEZ ANA").get_int("id");
        other.insertar_retenciones_batch(
            {BatchEntry{per, b, "NORTE-3", "C", "06/03/2025", "002", 100.0, 3, 3.0, 0, "MANUAL"}});
    }
    w.refresh_if_changed();
    settle();
    EXPECT_EQ(w.cur_section, QStringLiteral("retenciones"));
    EXPECT_EQ(shown_facturas(), QStringList({QStringLiteral("NORTE-1"), QStringLiteral("NORTE-2"),
                                             QStringLiteral("NORTE-3")}));
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.last().text.toStdString();

    // Another accountant corrects NORTE-1 while the page still shows it as it was: unticking it
    // here is refused with its new values, nothing is stored, and the page shows the line as it
    // is now, still ticked.
    PgStorage(settings_, "norte")
        .editar_retencion(1, LineaManual{1, "NORTE-1B", "C-7", "05/03/2025", "002", 2000.0, 3});
    DataTable* t = w._rtbl;
    ASSERT_EQ(t->row_id(0), 1);
    t->toggle(0);
    settle();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_TRUE(dialogs.last().text.startsWith(
        QStringLiteral("Otro usuario cambio la linea 1 despues de que esta ventana la mostrara.\n"
                       "Ahora tiene: factura NORTE-1B, control C-7, fecha 05/03/2025")))
        << dialogs.last().text.toStdString();
    EXPECT_EQ(shown_facturas(), QStringList({QStringLiteral("NORTE-1B"), QStringLiteral("NORTE-2"),
                                             QStringLiteral("NORTE-3")}));
    EXPECT_TRUE(w._rtbl->row_checked(0));
    EXPECT_EQ(get_retencion(1).get_int("seleccionado"), 1);
    // Shown as it is now, the line takes the tick.
    dialogs.reset();
    w._rtbl->toggle(0);
    settle();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.last().text.toStdString();
    EXPECT_EQ(get_retencion(1).get_int("seleccionado"), 0);

    // What the window writes now goes to the server, not to the folder's file.
    update_config({{"nombre_agente", std::string("CLINICA NORTE EN LA OFICINA")}});
    EXPECT_EQ(leer_agente(base())->nombre, "CLINICA NORTE C.A.");

    // A folder takes the window back to its file.
    open_agent_folder(w, qpath(base()));
    settle();
    EXPECT_TRUE(archivo_en_uso());
    EXPECT_EQ(get_config().get_text("nombre_agente"), "CLINICA NORTE C.A.");
    EXPECT_EQ(w.sbar->toolTip(), QStringLiteral("Datos: ") + qpath(base() / DB_NAME));
}

// A server that asks each accountant for a password: asked when connecting, asked again after a
// wrong one, kept by the dialog for its actions and by the window for the agent in use, never
// written to the settings.
TEST_F(OfficeServer, APasswordIsAskedWhenTheServerWantsOneAndNeverKept) {
    start();
    server_->password_role("contadora", "secreta 1", settings_.database);
    open_server_dialog_typed();
    in_dialog<QLineEdit>("servidor_usuario")->setText(QStringLiteral("contadora"));
    const auto prompts = [this] {
        int n = 0;
        for (const auto& s : dialogs.shown) n += s.kind == Kind::Password;
        return n;
    };

    dialogs.passwords = {QStringLiteral("mala")};
    click("servidor_conectar");
    EXPECT_EQ(prompts(), 1);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_TRUE(dialogs.last().text.startsWith(
        QStringLiteral("No se pudo conectar con el servidor de la oficina")))
        << dialogs.last().text.toStdString();

    dialogs.reset();
    dialogs.passwords = {QStringLiteral("secreta 1")};
    click("servidor_conectar");
    EXPECT_EQ(prompts(), 1);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.last().text.toStdString();
    in_dialog<QLineEdit>("servidor_esquema")->setText(QStringLiteral("norte"));
    click("servidor_copiar");
    click("servidor_abrir");
    EXPECT_EQ(prompts(), 1);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages().front().kind, Kind::Info);
    EXPECT_FALSE(archivo_en_uso());
    EXPECT_EQ(facturas(), QStringList({QStringLiteral("NORTE-1"), QStringLiteral("NORTE-2")}));

    EXPECT_EQ(saved_server().user, "contadora");
    const QString where = app_settings().fileName();
    QFile ini(where);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << where.toStdString();
    const QByteArray kept = ini.readAll();
    EXPECT_TRUE(kept.contains("contadora"));
    EXPECT_FALSE(kept.contains("secreta")) << kept.toStdString();
}

TEST_F(OfficeServer, NewAgentsAndTheServerAgentsCopyAndBackup) {
    start();
    open_server_dialog_typed();
    // A name the server keeps for itself is refused before anything is made.
    in_dialog<QLineEdit>("servidor_esquema")->setText(QStringLiteral("pg_mio"));
    click("servidor_crear");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_FALSE(in_dialog<QPushButton>("servidor_a_archivo")->isVisible());

    dialogs.reset();
    in_dialog<QLineEdit>("servidor_esquema")->setText(QStringLiteral("Agente \"Sur\" Ñ"));
    click("servidor_crear");
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.last().text.toStdString();
    EXPECT_FALSE(archivo_en_uso());
    EXPECT_EQ(get_config().get_text("nombre_agente"), "FUNDACION ZARVELIA");
    update_config({{"nombre_agente", std::string("CLINICA SUR C.A.")}});

    // While it is in use, it can go to a folder of its own and be backed up.
    open_server_dialog_typed();
    click("servidor_conectar");
    EXPECT_EQ(agents_listed(), QStringList({QStringLiteral("Agente \"Sur\" Ñ")}));
    // QUORVI_SHOT_DIR names a folder for a picture of the dialog with a server agent in use.
    if (const char* shots = std::getenv("QUORVI_SHOT_DIR"))
        app->findChild<QDialog*>()->grab().save(QString::fromLocal8Bit(shots) +
                                                QStringLiteral("/servidor_con_agente.png"));
    const fs::path folder = base() / "copia_sur";
    fs::create_directories(folder);
    dialogs.folders.push_back(qpath(folder));
    click("servidor_a_archivo");
    ASSERT_EQ(dialogs.messages().size(), 1u) << dialogs.last().text.toStdString();
    EXPECT_EQ(dialogs.last().kind, Kind::Info);
    EXPECT_EQ(leer_agente(folder)->nombre, "CLINICA SUR C.A.");

    const fs::path backups = base() / "respaldos";
    fs::create_directories(backups);
    dialogs.reset();
    dialogs.folders.push_back(qpath(backups));
    click("servidor_respaldar");
    ASSERT_EQ(dialogs.messages().size(), 1u) << dialogs.last().text.toStdString();
    EXPECT_EQ(dialogs.last().kind, Kind::Info);
    int files = 0;
    for (const auto& e : fs::directory_iterator(backups)) {
        ++files;
        EXPECT_TRUE(e.path().filename().string().rfind("Agente__Sur__Ñ_", 0) == 0) << e.path();
    }
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace quorvi::testing
