// Where the data lives by default: beside the executable when the program may write there,
// otherwise in the per-user data folder; and the agent whose data another folder holds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "database/database.h"
#include "ordinary_user.h"
#include "temp_base_dir.h"
#include "temp_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

enum class Beside { Writable, ReadOnly, UsrBin, UsrLocalBin };
enum class User { None, Existing, Missing };
enum class Chosen { Beside, User };

struct DataDirCase {
    const char* name;
    Beside beside;
    User user;
    Chosen chosen;
};

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, Chooses) {
    const DataDirCase& c = GetParam();
    // Root may write into a folder without write permission: that case needs another user.
    if (c.beside == Beside::ReadOnly && ::geteuid() == 0) GTEST_SKIP() << "running as root";
    TempDir tmp;
    fs::path beside = tmp.path() / "programa";
    fs::create_directory(beside);
    switch (c.beside) {
        case Beside::Writable:
            break;
        case Beside::ReadOnly:
            fs::permissions(beside, fs::perms::owner_read | fs::perms::owner_exec);
            break;
        case Beside::UsrBin:
            beside = "/usr/bin";
            break;
        case Beside::UsrLocalBin:
            beside = "/usr/local/bin/";
            break;
    }
    fs::path user;
    if (c.user == User::Existing) fs::create_directory(user = tmp.path() / "usuario");
    if (c.user == User::Missing) user = tmp.path() / "home" / ".local" / "share" / "Quorvi";

    const fs::path got = choose_data_dir(beside, user);
    EXPECT_EQ(got, c.chosen == Chosen::Beside ? beside : user);
    if (c.chosen == Chosen::User) {
        EXPECT_TRUE(fs::is_directory(user));
    }
    fs::permissions(tmp.path() / "programa", fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDir,
    ::testing::Values(
        DataDirCase{"WritableFolderKeepsTheDataBeside", Beside::Writable, User::Existing,
                    Chosen::Beside},
        DataDirCase{"ReadOnlyFolderUsesThePerUserFolder", Beside::ReadOnly, User::Existing,
                    Chosen::User},
        DataDirCase{"InstalledUnderUsrUsesThePerUserFolder", Beside::UsrBin, User::Existing,
                    Chosen::User},
        DataDirCase{"InstalledUnderUsrLocal", Beside::UsrLocalBin, User::Existing, Chosen::User},
        DataDirCase{"MissingPerUserFolderIsCreated", Beside::UsrBin, User::Missing, Chosen::User},
        DataDirCase{"WithoutAPerUserFolderTheDataStaysBeside", Beside::UsrBin, User::None,
                    Chosen::Beside}),
    [](const auto& p) { return std::string(p.param.name); });

// The default base directory follows the choice; a folder set for an agent or a test overrides it.
TEST(DefaultDataDir, FollowsTheChoiceUntilAFolderIsSet) {
    TempDir user, agent;
    set_base_dir({});
    set_user_data_dir(user.path());
    EXPECT_EQ(_base_dir(), choose_data_dir(exe_dir(), user.path()));
    set_base_dir(agent.path());
    EXPECT_EQ(fs::path(get_db_path()), agent.path() / DB_NAME);
    set_base_dir({});
    set_user_data_dir({});
    EXPECT_EQ(_base_dir(), exe_dir());
}

// The folder is decided once for the run: when the program's folder turns read-only while the
// program runs, the next call fails there instead of opening an empty database in the per-user
// folder. As an ordinary user, since permissions do not bind the superuser.
TEST(DefaultDataDir, IsKeptWhenTheProgramsFolderTurnsReadOnly) {
    TempDir tmp;
    const fs::path beside = tmp.path() / "programa", user = tmp.path() / "usuario";
    fs::create_directory(beside);
    testing::hand_over(tmp.path());
    const std::string got = testing::as_ordinary_user([&] {
        set_base_dir({});
        decide_data_dir(beside, user);
        init_db();
        get_or_create_periodo(2026, 1);
        fs::permissions(beside, fs::perms(0555), fs::perm_options::replace);
        std::string out = _base_dir().string() + "\n";
        try {
            get_or_create_periodo(2026, 2);
            out += "sin error";
        } catch (const std::exception& e) {
            out += texto_error(e);
        }
        return out;
    });
    fs::permissions(beside, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(got, beside.string() + "\nNo se puede escribir en la carpeta " + beside.string() +
                       ", donde esta la base de datos " + (beside / DB_NAME).string() +
                       ": la carpeta es de solo lectura. Dele permiso de escritura, o mueva el "
                       "programa a una carpeta donde pueda escribir, y abralo de nuevo.");
    EXPECT_FALSE(fs::exists(user / DB_NAME));
}

// The agent of another folder, as the list of agents reads it: no file is made or changed in that
// folder, whether its database is closed (its writes in the main file) or held open by a copy of
// the program (the newest writes still in its -wal); a folder without a database, or with
// something else under its name, has no agent; odd characters in the path are no trouble.
using AgentOfAFolder = testing::BaseDirTest;

TEST_F(AgentOfAFolder, IsReadWithoutAFileMadeThere) {
    auto make_agent = [this](const fs::path& dir, const char* nombre) {
        fs::create_directories(dir);
        set_base_dir(dir);
        init_db();
        update_config(
            {{"nombre_agente", std::string(nombre)}, {"rif_agente", std::string("J222222222")}});
        set_base_dir(base());
    };
    auto listing = [](const fs::path& dir) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    };
    const fs::path sur = base() / "sur";
    make_agent(sur, "CLINICA SUR C.A.");
    const auto closed = listing(sur);
    auto a = leer_agente(sur);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->nombre, "CLINICA SUR C.A.");
    EXPECT_EQ(a->rif, "J222222222");
    EXPECT_EQ(listing(sur), closed);
    {
        SQLite::Database held((sur / DB_NAME).string(), SQLite::OPEN_READWRITE);
        held.exec("UPDATE configuracion SET nombre_agente = 'CLINICA SUR 2' WHERE id = 1");
        const auto open = listing(sur);
        a = leer_agente(sur);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->nombre, "CLINICA SUR 2");
        EXPECT_EQ(listing(sur), open);
    }

    const fs::path odd = base() / "Clinica #1 al 100% ?";
    make_agent(odd, "CLINICA RARA");
    a = leer_agente(odd);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->nombre, "CLINICA RARA");

    EXPECT_FALSE(leer_agente(base() / "no_existe"));
    fs::create_directories(base() / "rota");
    std::ofstream(base() / "rota" / DB_NAME) << "esto no es una base de datos";
    EXPECT_FALSE(leer_agente(base() / "rota"));
    EXPECT_EQ(listing(base() / "rota"), std::set<std::string>{DB_NAME});
}

}  // namespace
}  // namespace quorvi
