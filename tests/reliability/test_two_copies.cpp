// Two copies of the program on one database file: one imports while the other reads and writes.
// The file stays sound, every import is seen whole or not at all, and a database kept busy by the
// other copy ends an operation with an exception after the busy timeout instead of a hang.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "import/import.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using testing::Child;

constexpr int kLines = 3000;
constexpr int kImports = 4;

// `lines` invoice lines of 50 companies; invoice numbers start with `tag`.
std::vector<PreviewRecord> preview(int lines = kLines, const std::string& tag = "") {
    std::vector<PreviewRecord> out;
    for (int i = 0; i < lines; ++i) {
        PreviewRecord r;
        char rif[16];
        std::snprintf(rif, sizeof rif, "J%09d", 300000000 + i % 50);
        r.set("fecha", std::string("10/03/2025"));
        r.set("rif", std::string(rif));
        r.set("nombre", "EMPRESA " + std::to_string(i % 50));
        r.set("monto", 2000.0 + i);
        r.set("cod", std::string("055"));
        r.set("pct", std::string("2"));
        r.set("fac", tag + std::to_string(i));
        r.set("ctrl", std::to_string(i));
        r.set("tipo", std::string("PJD"));
        r.set("cat", std::string("EMPRESA"));
        out.push_back(std::move(r));
    }
    return out;
}

// The row ids 0 to n - 1: every row of a preview ticked.
std::vector<std::int64_t> every_row(int n) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = i;
    return out;
}

std::string integrity(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "PRAGMA integrity_check");
    std::string out;
    while (st.executeStep()) out += st.getColumn(0).getString();
    return out;
}

// Runs body in two child processes released at the same moment; gives what each sent back.
std::pair<std::string, std::string> run_together(const std::function<std::string()>& body) {
    int go[2];
    if (::pipe(go) != 0) throw std::runtime_error("pipe failed");
    auto run = [&](int fd) {
        ::close(go[1]);
        char c;
        (void)::read(go[0], &c, 1);  // returns when the parent closes the pipe
        testing::send_text(fd, body());
        return 0;
    };
    Child a(run), b(run);
    ::close(go[0]);
    ::close(go[1]);
    std::pair<std::string, std::string> out{a.read_all(120000), b.read_all(120000)};
    a.wait();
    b.wait();
    return out;
}

class TwoCopies : public quorvi::testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        pid_ = get_or_create_periodo(2025, 3).get_int("id");
        const auto b = get_or_create_beneficiario("V111111111", "UNO");
        for (int i = 0; i < 5; ++i)
            insertar_retencion(pid_, b.get_int("id"), "M" + std::to_string(i), "M", "01/03/2025",
                               "002", 100.0, 3.0, 3.0, 0.0, "MANUAL");
    }
    std::int64_t pid_ = 0;
};

TEST_F(TwoCopies, OneImportsWhileTheOtherReadsAndWrites) {
    const auto lines = preview();
    std::vector<std::int64_t> ticked(kLines);
    for (int i = 0; i < kLines; ++i) ticked[static_cast<std::size_t>(i)] = i;

    // The importing copy: reports "+" for each import stored and "x" for each refused.
    Child importer([&](int fd) {
        for (int i = 0; i < kImports; ++i) {
            try {
                importar_preview(lines, ticked, pid_);
                testing::send_byte(fd, '+');
            } catch (const std::exception&) {
                testing::send_byte(fd, 'x');
            }
        }
        return 0;
    });

    // The other copy: reads the period, flips selections and edits the configuration until the
    // parent leaves a file named "stop". Reports its counts and the distinct failure messages.
    Child other([&](int fd) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(170);
        int round = 0, reads = 0, partial = 0, errors = 0;
        std::set<std::string> messages;
        while (std::chrono::steady_clock::now() < until) {
            try {
                const auto recs = get_retenciones_periodo(pid_);
                ++reads;
                if ((recs.size() - 5) % kLines != 0) ++partial;
                toggle_seleccion(recs[static_cast<std::size_t>(round) % recs.size()].get_int("id"),
                                 round % 2 == 0);
                update_config({{"nombre_agente", Value("AGENTE " + std::to_string(round))}});
            } catch (const std::exception& e) {
                ++errors;
                messages.insert(e.what());
            }
            ++round;
            if (round > 5 && ::access((base() / "stop").c_str(), F_OK) == 0) break;
        }
        std::string out = std::to_string(reads) + " " + std::to_string(partial) + " " +
                          std::to_string(errors) + " " + std::to_string(round) + "\n";
        for (const auto& m : messages) out += m + "\n";
        testing::send_text(fd, out);
        return 0;
    });

    int status = 0;
    const bool importer_ended = importer.wait_for(180000, status);
    const std::string imports = importer.read_all(1000);
    {
        std::FILE* f = std::fopen((base() / "stop").c_str(), "w");
        std::fclose(f);
    }
    const std::string ops = other.read_all(200000);
    int other_status = 0;
    const bool other_ended = other.wait_for(10000, other_status);
    ASSERT_TRUE(importer_ended) << "the importing copy hung";
    ASSERT_TRUE(other_ended) << "the other copy hung";

    const auto stored = static_cast<int>(std::count(imports.begin(), imports.end(), '+'));
    const auto refused = static_cast<int>(std::count(imports.begin(), imports.end(), 'x'));
    EXPECT_EQ(stored + refused, kImports) << imports;

    std::istringstream in(ops);
    int reads = -1, partial = -1, errors = -1, rounds = -1;
    in >> reads >> partial >> errors >> rounds;
    EXPECT_GT(reads, 0) << ops;
    EXPECT_EQ(partial, 0) << "a read saw part of an import";
    std::printf(
        "[ two copies ] imports stored %d, refused %d; other copy: %d rounds, %d reads, "
        "%d failures\n",
        stored, refused, rounds, reads, errors);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) std::printf("[ two copies ]   failure: %s\n", line.c_str());

    EXPECT_EQ(integrity(get_db_path()), "ok");
    EXPECT_EQ(get_retenciones_periodo(pid_).size(), static_cast<std::size_t>(5 + stored * kLines));
}

TEST_F(TwoCopies, ABusyDatabaseEndsInAnExceptionNotAHang) {
    // The first copy holds the write lock far longer than the busy timeout.
    Child holder([&](int fd) {
        SQLite::Database db(get_db_path(), SQLite::OPEN_READWRITE);
        db.exec("BEGIN IMMEDIATE");
        db.exec("UPDATE configuracion SET nombre_agente = 'BLOQUEO' WHERE id = 1");
        testing::send_byte(fd, 'L');
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    });
    ASSERT_EQ(holder.read_byte(), 'L');

    struct Op {
        const char* name;
        std::function<void()> run;
        bool must_fail;
    };
    const std::int64_t pid = pid_;
    const std::vector<Op> ops = {
        {"get_retenciones_periodo", [pid] { get_retenciones_periodo(pid); }, false},
        {"update_config",
         [] {
             update_config({{"nombre_agente", Value(std::string("X"))}});
         },
         true},
        {"toggle_seleccion", [] { toggle_seleccion(1, false); }, true},
        {"importar_preview",
         [pid] {
             PreviewRecord r = preview().front();
             importar_preview({r}, {0}, pid);
         },
         true},
    };
    // Each operation in a child of its own, all at once; each reports "ok" or its message.
    std::vector<std::unique_ptr<Child>> runs;
    for (const Op& op : ops)
        runs.push_back(std::make_unique<Child>([&op](int fd) {
            try {
                op.run();
                testing::send_text(fd, "ok");
            } catch (const std::exception& e) {
                testing::send_text(fd, std::string("err ") + texto_error(e));
            }
            return 0;
        }));
    for (std::size_t i = 0; i < ops.size(); ++i) {
        int status = 0;
        const bool ended = runs[i]->wait_for(60000, status);
        EXPECT_TRUE(ended) << ops[i].name << " hung on a busy database";
        const std::string got = runs[i]->read_all(1000);
        std::printf("[ busy ] %s: %s\n", ops[i].name, got.c_str());
        if (ops[i].must_fail) {
            EXPECT_EQ(got.rfind("err ", 0), 0u) << ops[i].name << ": " << got;
            // The user reads why in Spanish, not the engine's "database is locked".
            EXPECT_NE(got.find("ocupada por otro programa"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, "ok") << ops[i].name;
        }
    }
    holder.kill();
    holder.wait();
    EXPECT_EQ(integrity(get_db_path()), "ok");
    EXPECT_EQ(get_config().get_text("nombre_agente"), "FUNDACION ZARVELIA");
}

// The other copy writes batches of lines while this one takes backups: each backup is a sound
// file that holds whole batches only.
TEST_F(TwoCopies, BackupsTakenWhileTheOtherCopyWritesAreSound) {
    constexpr int kBackups = 40;
    constexpr int kBatch = 400;
    // The writer's own period, emptied every ten batches so that the file stays small.
    const std::int64_t pid = get_or_create_periodo(2025, 4).get_int("id");
    const std::int64_t benef = get_or_create_beneficiario("V222222222", "DOS").get_int("id");
    Child writer([&](int fd) {
        std::vector<BatchEntry> batch;
        for (int i = 0; i < kBatch; ++i)
            batch.push_back({pid, benef, "B" + std::to_string(i), "C", "02/03/2025", "002", 100.0,
                             3.0, 3.0, 0.0, "IMPORTADO"});
        int batches = 0;
        while (::access((base() / "stop").c_str(), F_OK) != 0) {
            if (batches % 10 == 9) eliminar_retenciones_periodo(pid);
            insertar_retenciones_batch(batch);
            if (++batches == 1) testing::send_byte(fd, 'W');
        }
        testing::send_text(fd, std::to_string(batches));
        return 0;
    });
    ASSERT_EQ(writer.read_byte(), 'W');

    // Each backup under a stamp of its own, so that the newest name is the one just made; it is
    // checked at once, before the rotation removes it.
    int made = 0;
    std::vector<std::string> problems;
    std::set<std::int64_t> sizes;
    for (int i = 0; i < kBackups; ++i) {
        set_clock([i] {
            std::tm t{};
            t.tm_year = 125;
            t.tm_mon = 2;
            t.tm_mday = 1;
            t.tm_min = i;
            return t;
        });
        try {
            backup_db();
            ++made;
        } catch (const std::exception& e) {
            problems.push_back(std::string("backup failed: ") + e.what());
            continue;
        }
        const auto copy = newest_backup();
        ASSERT_TRUE(copy.has_value());
        const std::string ok = integrity(copy->string());
        if (ok != "ok") problems.push_back(copy->filename().string() + ": " + ok);
        SQLite::Database db(copy->string(), SQLite::OPEN_READONLY);
        const std::int64_t lines =
            db.execAndGet("SELECT COUNT(*) FROM retenciones WHERE periodo_id = " +
                          std::to_string(pid))
                .getInt64();
        if (lines % kBatch != 0)
            problems.push_back(copy->filename().string() + " holds part of a batch");
        sizes.insert(lines);
    }
    {
        std::FILE* f = std::fopen((base() / "stop").c_str(), "w");
        std::fclose(f);
    }
    const std::string batches = writer.read_all(60000);
    int status = 0;
    ASSERT_TRUE(writer.wait_for(60000, status));
    std::printf("[ backups ] %d made while %s batches were written; %zu distinct states\n", made,
                batches.c_str(), sizes.size());
    EXPECT_EQ(made, kBackups);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_GT(sizes.size(), 1u) << "the writes never overlapped the backups";
}

// Two copies back up in the same second: every backup succeeds under a name of its own.
TEST_F(TwoCopies, BackupsOfTwoCopiesInTheSameSecondAllSucceed) {
    constexpr int kEach = 10;
    set_clock([] {
        std::tm t{};
        t.tm_year = 125;
        t.tm_mon = 2;
        t.tm_mday = 1;
        return t;
    });
    const auto [got_a, got_b] = run_together([] {
        int ok = 0;
        std::string out;
        for (int i = 0; i < kEach; ++i) {
            try {
                backup_db();
                ++ok;
            } catch (const std::exception& e) {
                out += std::string(e.what()) + "\n";
            }
        }
        return std::to_string(ok) + "\n" + out;
    });
    EXPECT_EQ(got_a, std::to_string(kEach) + "\n");
    EXPECT_EQ(got_b, std::to_string(kEach) + "\n");

    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(base())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(DB_NAME, 0) == 0) continue;  // the database and its side files
        kept.push_back(name);
        if (is_backup_name(name)) {
            EXPECT_EQ(integrity(e.path().string()), "ok") << name;
        }
    }
    std::sort(kept.begin(), kept.end());
    // The five newest of the twenty names of that second.
    std::vector<std::string> expected;
    for (int n = 15; n < 20; ++n)
        expected.push_back(std::string(BACKUP_PREFIX) + "20250301_000000_" + std::to_string(n) +
                           ".db");
    EXPECT_EQ(kept, expected);
}

// Lines per invoice tag ("I7-" for the import numbered 7) in a database file.
std::map<std::string, std::int64_t> lines_per_import(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement st(db,
                         "SELECT substr(numero_factura, 1, instr(numero_factura, '-')), COUNT(*) "
                         "FROM retenciones WHERE numero_factura LIKE 'I%-%' GROUP BY 1");
    std::map<std::string, std::int64_t> out;
    while (st.executeStep()) out[st.getColumn(0).getString()] = st.getColumn(1).getInt64();
    return out;
}

// One copy restores a backup again and again while the other imports again and again. A restore
// replaces the whole database, so an import the other copy stored is afterwards either in the
// database (it came after the last restore) or in the backup a restore made of the state it
// replaced; whole in one of them, never lost, and the file stays sound.
TEST_F(TwoCopies, ARestoreLosesNoImportOfTheOtherCopy) {
    constexpr int kRestores = 8;
    constexpr int kSmall = 300;
    for (int i = 0; i < 50; ++i) {
        char rif[16];
        std::snprintf(rif, sizeof rif, "J%09d", 300000000 + i);
        get_or_create_beneficiario(rif, "EMPRESA " + std::to_string(i), "PJD", "EMPRESA");
    }
    // This copy's backups carry stamps after the other copy's (the real clock), so that the
    // rotation of the other copy's backups never removes them.
    int tick = 0;
    set_clock([&tick] {
        const int t = tick++;
        return testing::make_tm(2099, 1, 1, t / 3600, t / 60 % 60, t % 60);
    });
    backup_db();
    const auto chosen = newest_backup();
    ASSERT_TRUE(chosen.has_value());

    // The importing copy: each import under its own tag; "+n" or "xn <why>" per import.
    Child importer([&](int fd) {
        set_clock({});
        std::string out;
        for (int n = 0; ::access((base() / "stop").c_str(), F_OK) != 0; ++n) {
            try {
                importar_preview(preview(kSmall, "I" + std::to_string(n) + "-"), every_row(kSmall),
                                 pid_);
                out += "+" + std::to_string(n) + "\n";
            } catch (const std::exception& e) {
                out += "x" + std::to_string(n) + " " + e.what() + "\n";
            }
            if (n == 0) testing::send_byte(fd, 'S');
        }
        testing::send_text(fd, out);
        return 0;
    });
    ASSERT_EQ(importer.read_byte(), 'S');

    // Where each import was found: the backups of the replaced states, then the database.
    std::map<std::string, std::vector<std::int64_t>> found;
    for (int r = 0; r < kRestores; ++r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        try {
            restaurar_backup(*chosen);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "restore " << r << ": " << e.what();
            continue;
        }
        // The backup of the state this restore replaced is the newest; read and put aside.
        const auto replaced = newest_backup();
        ASSERT_TRUE(replaced.has_value());
        ASSERT_NE(*replaced, *chosen);
        EXPECT_EQ(integrity(replaced->string()), "ok");
        for (const auto& [tag, n] : lines_per_import(replaced->string())) found[tag].push_back(n);
        std::filesystem::remove(*replaced);
    }
    {
        std::FILE* f = std::fopen((base() / "stop").c_str(), "w");
        std::fclose(f);
    }
    const std::string report = importer.read_all(120000);
    int status = 0;
    ASSERT_TRUE(importer.wait_for(60000, status)) << "the importing copy hung";
    EXPECT_EQ(integrity(get_db_path()), "ok");
    for (const auto& [tag, n] : lines_per_import(get_db_path())) found[tag].push_back(n);

    std::istringstream in(report);
    std::string line;
    int stored = 0;
    std::vector<std::string> failures;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] != '+') {
            failures.push_back(line);
            continue;
        }
        ++stored;
        const std::string tag = "I" + line.substr(1) + "-";
        EXPECT_EQ(found[tag], std::vector<std::int64_t>{kSmall}) << "import " << tag;
        found.erase(tag);
    }
    EXPECT_TRUE(found.empty()) << "lines of imports that were not stored";
    std::printf("[ restore ] %d imports stored while %d restores ran\n", stored, kRestores);
    for (const auto& f : failures) std::printf("[ restore ]   import refused: %s\n", f.c_str());
    EXPECT_GT(stored, kRestores / 2);
}

// Two copies started together in a month without a period, on a new file or on one made before:
// both initialise the file, create the month's period and the same beneficiary, and both succeed.
// Repeated, as the race is one of timing.
class TwoStarts : public ::testing::TestWithParam<bool> {};

TEST_P(TwoStarts, InAMonthWithoutAPeriodBothSucceed) {
    constexpr int kRounds = 10;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        testing::TempDir dir;
        set_base_dir(dir.path());
        if (GetParam()) init_db();
        const auto [got_a, got_b] = run_together([]() -> std::string {
            try {
                init_db();
                const auto p = get_or_create_periodo(2026, 3);
                const auto b = get_or_create_beneficiario("V-12345678-9", "ANA");
                return "ok " + p.get_text("id") + " " + b.get_text("id");
            } catch (const std::exception& e) {
                return e.what();
            }
        });
        if (got_a != "ok 1 1" || got_b != "ok 1 1") {
            ++failures;
            ADD_FAILURE() << "round " << round << ": " << got_a << " | " << got_b;
        }
        EXPECT_EQ(get_all_periodos().size(), 1u);
        EXPECT_EQ(get_all_beneficiarios().size(), 1u);
    }
    set_base_dir({});
    std::printf("[ two starts ] %d of %d rounds failed\n", failures, kRounds);
}

INSTANTIATE_TEST_SUITE_P(File, TwoStarts, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "MadeBefore" : "New"; });

}  // namespace
}  // namespace quorvi
