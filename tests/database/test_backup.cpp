// Backups: the rotation's edge cases, a copy that fails its check, leftovers of a backup cut short,
// and starting again from the newest backup when the database file is found empty.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "db_damage.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using testing::BaseDirTest;
using testing::Child;
using testing::damage_root;
using testing::make_tm;

std::string bk(const std::string& stamp) { return BACKUP_PREFIX + stamp + ".db"; }

class BackupFolder : public BaseDirTest {
protected:
    // Every name in the folder, folders marked with a trailing "/".
    std::vector<std::string> listing() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(base()))
            out.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    void touch(const std::string& name) const {
        if (!name.empty() && name.back() == '/')
            fs::create_directory(base() / name.substr(0, name.size() - 1));
        else
            std::ofstream(base() / name) << name;
    }
    void clock_at(const std::tm& t) {
        set_clock([t] { return t; });
    }
    void backup_at(const std::tm& t) {
        clock_at(t);
        backup_db();
    }
};

// --- Rotation ------------------------------------------------------------------------------------

struct RotationCase {
    const char* name;
    std::vector<std::string> before;  // files in the folder besides the database
    std::tm clock;
    std::vector<std::string> after;  // the whole folder after one backup
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class Rotation : public BackupFolder, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, KeepsTheNewCopyAndTheNewestOthers) {
    const auto& c = GetParam();
    init_db();
    for (const auto& name : c.before) touch(name);
    clock_at(c.clock);
    backup_db();
    auto expected = c.after;
    expected.push_back(DB_NAME);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
}

const std::vector<std::string> kFive = {bk("20260131_100001"), bk("20260131_100002"),
                                        bk("20260131_100003"), bk("20260131_100004"),
                                        bk("20260131_100005")};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rotation,
    ::testing::Values(
        // The clock went back a year: the new copy has the oldest name and still stays.
        RotationCase{"ClockSetBack",
                     kFive,
                     make_tm(2025, 1, 31, 9, 0, 0),
                     {bk("20250131_090000"), bk("20260131_100002"), bk("20260131_100003"),
                      bk("20260131_100004"), bk("20260131_100005")}},
        // Side files of a backup are not backups; those of a deleted backup go with it.
        RotationCase{"SideFilesDoNotCount",
                     plus(kFive, {bk("20260131_100001") + "-wal", bk("20260131_100004") + "-wal",
                                  bk("20260131_100005") + "-shm"}),
                     make_tm(2026, 1, 31, 11, 0, 0),
                     {bk("20260131_100002"), bk("20260131_100003"), bk("20260131_100004"),
                      bk("20260131_100004") + "-wal", bk("20260131_100005"),
                      bk("20260131_100005") + "-shm", bk("20260131_110000")}},
        // Names that only begin like a backup, and a folder named like one, neither count nor go.
        RotationCase{"OnlyFilesNamedExactlyLikeABackupCount",
                     plus(kFive, {bk("20000101_000000") + "/", "quorvi_retenciones_bk_notas.txt",
                                  bk("20260131_100000") + ".bak", bk("2026"), "otro.db"}),
                     make_tm(2026, 1, 31, 11, 0, 0),
                     {bk("20000101_000000") + "/", "quorvi_retenciones_bk_notas.txt",
                      bk("20260131_100000") + ".bak", bk("2026"), "otro.db", bk("20260131_100002"),
                      bk("20260131_100003"), bk("20260131_100004"), bk("20260131_100005"),
                      bk("20260131_110000")}},
        // A second backup within the same second takes the next free suffix, which sorts after
        // the plain name and before the next second.
        RotationCase{"SameSecondTakesTheNextSuffix",
                     {bk("20260131_100000"), bk("20260131_100000_01"), bk("20260131_100001")},
                     make_tm(2026, 1, 31, 10, 0, 0),
                     {bk("20260131_100000"), bk("20260131_100000_01"), bk("20260131_100000_02"),
                      bk("20260131_100001")}},
        // Even when the rotation deleted the plain name of that second.
        RotationCase{"SameSecondNeverTakesAFreedName",
                     {bk("20260131_100000_01")},
                     make_tm(2026, 1, 31, 10, 0, 0),
                     {bk("20260131_100000_01"), bk("20260131_100000_02")}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- A copy that fails its check -----------------------------------------------------------------

// What PRAGMA quick_check answers for a file, row by row; a check that stops adds its error.
std::vector<std::string> quick_check(const fs::path& db) {
    // Read-write, so that closing leaves no side files behind.
    SQLite::Database d(db.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement st(d, "PRAGMA quick_check");
    std::vector<std::string> rows;
    try {
        while (st.executeStep()) rows.push_back(st.getColumn(0).getString());
    } catch (const SQLite::Exception& e) {
        rows.push_back(e.what());
    }
    return rows;
}

// `n` withholding lines in a period of January 2026.
void add_lines(int n) {
    const auto pid = get_or_create_periodo(2026, 1).get_int("id");
    const auto b = get_or_create_beneficiario("V123456789", "ANA").get_int("id");
    std::vector<BatchEntry> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(
            {pid, b, "F" + std::to_string(i), "C", "01/01/2026", "002", 100, 3, 3, 0, "IMPORTADO"});
    insertar_retenciones_batch(lines);
}

struct DamageCase {
    const char* name;
    const char* object;  // the table or index whose first page is broken
    int lines;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedDatabase : public BackupFolder, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedDatabase, IsNotBackedUpAndTheMessageIsAboutTheDatabase) {
    init_db();
    add_lines(GetParam().lines);
    for (int s = 1; s <= 5; ++s) {
        backup_at(make_tm(2026, 1, 31, 10, 0, s));
    }
    ASSERT_FALSE(fs::exists(get_db_path() + "-wal"));  // every change is in the main file
    damage_root(get_db_path(), GetParam().object);
    ASSERT_NE(quick_check(get_db_path()), std::vector<std::string>{"ok"});
    const auto before = listing();

    clock_at(make_tm(2026, 2, 1, 8, 0, 0));
    try {
        backup_db();
        FAIL() << "a damaged copy was kept";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "No se pudo hacer la copia de seguridad de la base de datos. La base de datos " +
                      get_db_path() +
                      " esta dañada. Cierre el programa y mueva el archivo dañado a otra "
                      "carpeta. Al abrir de nuevo el programa le ofrecera restaurar la copia de "
                      "seguridad mas reciente en buen estado de la carpeta " +
                      base().string() + ": " + bk("20260131_100005") + ".");
    }
    EXPECT_EQ(listing(), before);  // no copy, no temporary file, no backup rotated out
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDatabase,
    ::testing::Values(DamageCase{"TableWithManyProblems", "retenciones", 500},
                      // quick_check answers one row that carries its heading and the one problem.
                      DamageCase{"OneIndexPage", "idx_ret_periodo", 20}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Leftovers of a backup cut short -------------------------------------------------------------

std::string host() {
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    return buf;
}

// The temporary name a backup of process `pid` on `host` uses.
std::string temp_name(const std::string& host, long pid, const char* side = "") {
    return ".quorvi_retenciones_bk_tmp_" + host + "_" + std::to_string(pid) + "_0123abcd.db" + side;
}

class Leftovers : public BackupFolder, public ::testing::WithParamInterface<bool> {
protected:
    // The next start (init_db) or the next backup.
    void next_run() {
        if (GetParam())
            init_db();
        else
            backup_db();
    }
};

TEST_P(Leftovers, OfAKilledBackupGoAndThoseOfARunningOneStay) {
    init_db();
    long dead = 0;
    {
        Child gone([](int) { return 0; });
        dead = gone.pid();
        gone.wait();
    }
    Child running([](int) {
        ::pause();
        return 0;
    });
    const std::vector<std::string> removed = {temp_name(host(), dead),
                                              temp_name(host(), dead, "-journal")};
    const std::vector<std::string> kept = {temp_name(host(), running.pid()),
                                           temp_name("otra-maquina", dead)};
    for (const auto& n : removed) touch(n);
    for (const auto& n : kept) touch(n);
    clock_at(make_tm(2026, 1, 31, 9, 0, 0));
    next_run();
    for (const auto& n : removed) EXPECT_FALSE(fs::exists(base() / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(base() / n)) << n;
}

TEST_P(Leftovers, OfABackupKilledMidwayGo) {
    init_db();
    {
        // A database of some megabytes, so that a backup is caught while it copies.
        SQLite::Database db(get_db_path(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TABLE relleno (x BLOB)");
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
            "INSERT INTO relleno SELECT randomblob(4000) FROM n");
    }
    auto temporaries = [&] {
        std::vector<std::string> out;
        for (const auto& name : listing())
            if (name.rfind(".quorvi_retenciones_bk_tmp_", 0) == 0) out.push_back(name);
        return out;
    };
    for (int attempt = 0; attempt < 50 && temporaries().empty(); ++attempt) {
        Child backing_up([](int) {
            for (;;) backup_db();
            return 0;
        });
        for (int i = 0; i < 2000 && temporaries().empty(); ++i) ::usleep(500);
        backing_up.kill();
        backing_up.wait();
    }
    ASSERT_FALSE(temporaries().empty()) << "no backup was caught midway";
    next_run();
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(NextRun, Leftovers, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "AtStart" : "AtBackup"; });

// --- Starting again from a backup ----------------------------------------------------------------

TEST_F(BackupFolder, AnEmptyFileWithBackupsCanBeRestoredFromTheNewest) {
    init_db();
    backup_at(make_tm(2026, 1, 30, 9, 0, 0));
    get_or_create_periodo(2026, 1);
    backup_at(make_tm(2026, 1, 31, 9, 0, 0));
    EXPECT_FALSE(restore_offer());  // the file holds data

    fs::resize_file(get_db_path(), 0);
    std::ofstream(get_db_path() + "-shm") << "stale";
    const auto offer = restore_offer();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->problem, DbFile::Empty);
    EXPECT_EQ(offer->backup, base() / bk("20260131_090000"));
    restore_offered(*offer);
    EXPECT_FALSE(restore_offer());
    init_db();
    EXPECT_EQ(get_all_periodos().size(), 1u);
    EXPECT_TRUE(fs::exists(base() / bk("20260131_090000")));  // the backup itself stays
}

// A backup with exactly one damaged index page is not good: the offer goes to the newest good one.
TEST_F(BackupFolder, AnEmptyFileIsRestoredFromTheNewestGoodBackup) {
    init_db();
    add_lines(3);
    backup_at(make_tm(2026, 1, 30, 9, 0, 0));
    add_lines(2);
    backup_at(make_tm(2026, 1, 31, 9, 0, 0));
    damage_root(base() / bk("20260131_090000"), "idx_ret_periodo");
    ASSERT_EQ(quick_check(base() / bk("20260131_090000")).size(), 1u);

    fs::resize_file(get_db_path(), 0);
    const auto offer = restore_offer();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->backup, base() / bk("20260130_090000"));
    restore_offered(*offer);
    init_db();
    EXPECT_EQ(get_retenciones_periodo(get_or_create_periodo(2026, 1).get_int("id")).size(), 3u);
}

// What the start finds decides whether a backup is offered: only a file that is missing, empty or
// without the withholding lines' table is no usable database. The others are init_db's to report.
struct FoundCase {
    const char* name;
    std::function<void(const fs::path& db)> make;
    std::optional<DbFile> offered;  // the offer's problem; none when nothing is offered
};

void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class FileFoundAtStart : public BackupFolder, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(FileFoundAtStart, DecidesTheOffer) {
    init_db();
    backup_db();
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(get_db_path() + side);
    GetParam().make(get_db_path());
    const auto offer = restore_offer();
    EXPECT_EQ(offer ? std::optional<DbFile>(offer->problem) : std::nullopt, GetParam().offered);
    if (offer) {
        EXPECT_EQ(offer->backup, newest_backup());
    }
}

// Makes a new database file and runs `sql` in it.
std::function<void(const fs::path&)> database_with(const char* sql) {
    return [sql](const fs::path& db) {
        SQLite::Database d(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        d.exec(sql);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileFoundAtStart,
    ::testing::Values(
        FoundCase{"Missing", [](const fs::path&) {}, DbFile::Missing},
        FoundCase{"ZeroBytes", [](const fs::path& db) { std::ofstream{db}; }, DbFile::Empty},
        FoundCase{"DatabaseWithoutTables", database_with("PRAGMA user_version = 1"), DbFile::Empty},
        FoundCase{"WithoutTheWithholdingsTable",
                  database_with("CREATE TABLE beneficiarios (id INTEGER PRIMARY KEY)"),
                  DbFile::WithoutLines},
        FoundCase{"Usable", [](const fs::path&) { init_db(); }, std::nullopt},
        FoundCase{"AnotherProgramsDatabase",
                  database_with("CREATE TABLE clientes (id INTEGER PRIMARY KEY)"), std::nullopt},
        FoundCase{"NotADatabase",
                  [](const fs::path& db) { std::ofstream(db) << std::string(2000, 'x'); },
                  std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BackupFolder, RestoringRefusesAFileWithDataAndAFolderWithoutBackups) {
    init_db();
    get_or_create_periodo(2026, 1);
    EXPECT_FALSE(restore_offer());  // no backups

    backup_db();
    EXPECT_FALSE(restore_offer());  // the file holds data
    const auto size = fs::file_size(get_db_path());
    // An offer made before another copy of the program filled the file is refused.
    EXPECT_THROW(restore_offered(RestoreOffer{DbFile::Empty, newest_backup()}), std::runtime_error);
    EXPECT_EQ(fs::file_size(get_db_path()), size);
    EXPECT_EQ(get_all_periodos().size(), 1u);

    for (const auto& name : listing()) fs::remove(base() / name);
    std::ofstream(get_db_path()).close();
    EXPECT_FALSE(restore_offer());  // empty, but nothing to offer
}

// --- Restoring a chosen backup -------------------------------------------------------------------

std::int64_t line_count() {
    SQLite::Database d(get_db_path(), SQLite::OPEN_READONLY);
    return d.execAndGet("SELECT COUNT(*) FROM retenciones").getInt64();
}

using Restore = BackupFolder;

TEST_F(Restore, ListsTheBackupsNewestFirstAndPutsTheChosenOneInPlaceAfterBackingUpTheCurrent) {
    init_db();
    add_lines(2);
    backup_at(make_tm(2026, 1, 30, 9, 0, 0));
    add_lines(3);
    backup_at(make_tm(2026, 1, 31, 9, 5, 0));
    add_lines(4);
    ASSERT_EQ(line_count(), 9);

    const auto list = listar_backups();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].fecha, "2026-01-31 09:05:00");
    EXPECT_EQ(list[0].lineas, 5);
    EXPECT_EQ(list[1].fecha, "2026-01-30 09:00:00");
    EXPECT_EQ(list[1].lineas, 2);
    EXPECT_EQ(list[1].bytes, fs::file_size(list[1].path));

    // Another copy of the program with its connection open.
    SQLite::Database other(get_db_path(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM retenciones").getInt64(), 9);

    clock_at(make_tm(2026, 2, 1, 8, 0, 0));
    restaurar_backup(list[1].path);
    EXPECT_EQ(line_count(), 2);
    // The restore went into the open database: the other copy reads it on the same connection.
    EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM retenciones").getInt64(), 2);
    EXPECT_EQ(get_all_periodos().size(), 1u);  // the restored file works through the usual calls
    const auto after = listar_backups();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].fecha, "2026-02-01 08:00:00");  // the file as it was before the restore
    EXPECT_EQ(after[0].lineas, 9);
}

// A backup whose pages are of another size than the database's (the page size of a database in
// WAL mode cannot change) is restored all the same.
TEST_F(Restore, ABackupOfAnotherPageSizeIsRestored) {
    init_db();
    add_lines(40);
    backup_at(make_tm(2026, 1, 30, 9, 0, 0));
    add_lines(1);
    const fs::path chosen = base() / bk("20260130_090000");
    {
        SQLite::Database d(chosen.string(), SQLite::OPEN_READWRITE);
        d.exec("PRAGMA page_size = 1024");
        d.exec("VACUUM");
        ASSERT_EQ(d.execAndGet("PRAGMA page_size").getInt64(), 1024);
    }
    restaurar_backup(chosen);
    EXPECT_EQ(line_count(), 40);
}

struct RefusedRestore {
    const char* name;
    // The path handed to restaurar_backup, made in the test's folder holding one good backup.
    std::function<fs::path(const fs::path& base, const fs::path& good)> make;
    // What the user reads; "{db}", "{base}" and "{chosen}" stand for the paths.
    std::string says;
};

void PrintTo(const RefusedRestore& c, std::ostream* os) { *os << c.name; }

class RestoreRefused : public Restore, public ::testing::WithParamInterface<RefusedRestore> {};

TEST_P(RestoreRefused, ChangesNothing) {
    init_db();
    add_lines(300);
    backup_at(make_tm(2026, 1, 30, 9, 0, 0));
    add_lines(1);
    const fs::path chosen = GetParam().make(base(), listar_backups().at(0).path);
    const auto before = listing();

    clock_at(make_tm(2026, 2, 1, 8, 0, 0));
    std::string says = GetParam().says;
    for (auto [mark, value] : {std::pair<std::string, std::string>{"{db}", get_db_path()},
                               {"{base}", base().string()},
                               {"{chosen}", chosen.string()}})
        for (auto at = says.find(mark); at != std::string::npos; at = says.find(mark))
            says.replace(at, mark.size(), value);
    try {
        restaurar_backup(chosen);
        ADD_FAILURE() << "restored";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), says);
    }
    EXPECT_EQ(listing(), before);  // no backup of the current file, no temporary file
    EXPECT_EQ(line_count(), 301);
}

// The good backup with the first page of a table or index broken.
RefusedRestore damaged_backup(const char* name, const char* object) {
    return {name,
            [object](const fs::path&, const fs::path& good) {
                damage_root(good, object);
                return good;
            },
            "No se pudo restaurar la copia de seguridad " + bk("20260130_090000") +
                ". La copia de seguridad {chosen} esta dañada; elija otra copia."};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRefused,
    ::testing::Values(
        damaged_backup("DamagedCopy", "retenciones"),
        // quick_check answers one row; the restore's integrity_check stops on the page.
        damaged_backup("OneDamagedIndexPage", "idx_ret_periodo"),
        // Its message is about the copy: the database in use is sound and stays where it is.
        RefusedRestore{"NotADatabase",
                       [](const fs::path&, const fs::path& good) {
                           std::ofstream(good, std::ios::trunc) << "no es una base de datos";
                           return good;
                       },
                       "No se pudo restaurar la copia de seguridad " + bk("20260130_090000") +
                           ". El archivo {chosen} no es una base de datos; elija otra copia."},
        RefusedRestore{"TheDatabaseItself",
                       [](const fs::path&, const fs::path&) { return fs::path(get_db_path()); },
                       "{db} no es una copia de seguridad de la carpeta {base}."},
        RefusedRestore{
            "MissingFile",
            [](const fs::path& base, const fs::path&) { return base / bk("20200101_000000"); },
            "{base}/" + bk("20200101_000000") +
                " no es una copia de seguridad de la carpeta {base}."}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace quorvi
