// Where the data lives by default: beside the executable when the program may write there,
// otherwise in the per-user data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "database/database.h"
#include "ordinary_user.h"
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

}  // namespace
}  // namespace quorvi
