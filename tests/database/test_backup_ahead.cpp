// The copy taken ahead of an import: named as the backup when the database did not change since,
// dropped for a fresh copy when it did, when another agent's database is in use, or when the copy
// went missing.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "database/backup_steps.h"
#include "database/database.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;

// Marks a copy, to tell it again under its backup name.
void mark(const fs::path& copy) {
    SQLite::Database(copy.string(), SQLite::OPEN_READWRITE).exec("CREATE TABLE marca(x)");
}
bool marked(const fs::path& db) {
    SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
    return d.tableExists("marca");
}

std::int64_t lines_in(const fs::path& db) {
    SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
    return d.execAndGet("SELECT COUNT(*) FROM retenciones").getInt64();
}

class CopyAhead : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        pid_ = get_or_create_periodo(2025, 3).get_int("id");
        benef_ = get_or_create_beneficiario("V123456789", "ANA").get_int("id");
        add_line();
    }
    void add_line() {
        insertar_retencion(pid_, benef_, "F", "C", "03/03/2025", "002", 1000, 3, 30, 0);
    }
    // The copy taken ahead, once done: its temporary file, none when there is none.
    static std::optional<fs::path> copy_taken(const fs::path& folder) {
        backup_steps::wait_for_copy_ahead();
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with(".quorvi_retenciones_bk_tmp_"))
                return e.path();
        return std::nullopt;
    }
    std::int64_t pid_ = 0, benef_ = 0;
};

// What happens between the copy and the import's backup, and whether the copy becomes the backup.
struct Between {
    const char* name;
    std::function<void(CopyAhead&)> act;
    bool copy_used;
};

class CopyAheadCases : public CopyAhead, public ::testing::WithParamInterface<Between> {};

TEST_P(CopyAheadCases, IsTheBackupOnlyWhileTheDatabaseIsUnchanged) {
    anticipar_backup();
    const auto temp = copy_taken(base());
    ASSERT_TRUE(temp);
    mark(*temp);
    GetParam().act(*this);
    backup_db();
    const auto made = newest_backup();
    ASSERT_TRUE(made);
    EXPECT_EQ(marked(*made), GetParam().copy_used);
    // Whichever it is, the backup holds the database as it is now, and no copy is left behind.
    EXPECT_EQ(lines_in(*made), lines_in(get_db_path()));
    EXPECT_EQ(fs::last_write_time(*made), fs::last_write_time(get_db_path()));
    EXPECT_FALSE(copy_taken(base()));
}

void PrintTo(const Between& b, std::ostream* os) { *os << b.name; }

INSTANTIATE_TEST_SUITE_P(
    Between, CopyAheadCases,
    ::testing::Values(Between{"Nothing", [](CopyAhead&) {}, true},
                      Between{"OnlyReads", [](CopyAhead&) { get_all_periodos(); }, true},
                      Between{"ALineAdded",
                              [](CopyAhead&) {
                                  insertar_retencion(get_all_periodos().front().get_int("id"),
                                                     get_all_beneficiarios().front().get_int("id"),
                                                     "G", "D", "04/03/2025", "002", 2000, 3, 60, 0);
                              },
                              false},
                      Between{"CopyRemoved",
                              [](CopyAhead&) {
                                  for (const auto& e : fs::directory_iterator(
                                           fs::path(get_db_path()).parent_path()))
                                      if (e.path().filename().string().starts_with(
                                              ".quorvi_retenciones_bk_tmp_"))
                                          fs::remove(e.path());
                              },
                              false}),
    [](const ::testing::TestParamInfo<Between>& i) { return std::string(i.param.name); });

TEST_F(CopyAhead, AnotherAgentsDatabaseGetsAFreshBackupAndTheCopyGoes) {
    anticipar_backup();
    const auto temp = copy_taken(base());
    ASSERT_TRUE(temp);
    const fs::path other = base() / "otra";
    fs::create_directories(other);
    set_base_dir(other);
    init_db();
    backup_db();
    const auto made = newest_backup();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent_path(), other);
    EXPECT_EQ(lines_in(*made), 0);
    EXPECT_FALSE(fs::exists(*temp));
}

TEST_F(CopyAhead, ADroppedCopyLeavesNothingAndTheBackupIsCopiedAsUsual) {
    anticipar_backup();
    descartar_backup_anticipado();
    EXPECT_FALSE(copy_taken(base()));
    add_line();
    backup_db();
    ASSERT_TRUE(newest_backup());
    EXPECT_EQ(lines_in(*newest_backup()), 2);
}

}  // namespace
}  // namespace quorvi
