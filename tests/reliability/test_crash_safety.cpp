// Sudden stops: an import and a declaration write are killed (SIGKILL) at many points of their
// run, the import also inside the commit of its batch. After every kill the database is sound and
// holds none or all of the import's lines, the backup taken before the import holds the state
// before it, and the declaration file is the earlier one or the complete new one.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "declaration/declaration.h"
#include "import/import.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::Child;
using testing::TempDir;

constexpr int kPreviewLines = 20000;
constexpr int kLinesBefore = 10;
constexpr int kKnownDoctors = 280;
constexpr int kTimedKills = 30;   // spread over the whole import
constexpr int kCommitKills = 16;  // spread over the commit of the batch

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t scalar(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement st(db, sql);
    st.executeStep();
    return st.getColumn(0).getInt64();
}

std::string integrity(SQLite::Database& db) {
    SQLite::Statement st(db, "PRAGMA integrity_check");
    std::string out;
    while (st.executeStep()) out += st.getColumn(0).getString();
    return out;
}

// ---- A commit hook in the child tells the parent when the batch starts to commit -------------

int g_signal_fd = -1;

int on_commit(void* arg) {
    auto* db = static_cast<sqlite3*>(arg);
    if (g_signal_fd >= 0 && sqlite3_total_changes(db) >= kPreviewLines)
        testing::send_byte(g_signal_fd, 'C');
    return 0;  // let the commit go on
}

int install_hook(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(db, on_commit, db);
    return SQLITE_OK;
}

// ---- The state before the import ---------------------------------------------------------------

PreviewRecord preview_line(int i) {
    PreviewRecord r;
    // 300 doctors; all but the last 20 are stored before the import, which creates those 20.
    const int who = i % 300;
    char rif[16];
    std::snprintf(rif, sizeof rif, "V%09d", 10000000 + who);
    r.set("fecha", std::string("15/03/2025"));
    r.set("rif", std::string(rif));
    r.set("nombre", "MEDICO " + std::to_string(who));
    r.set("monto", 1000.0 + i);
    r.set("cod", std::string("002"));
    r.set("pct", std::string("3"));
    r.set("fac", "F" + std::to_string(i));
    r.set("ctrl", "C" + std::to_string(i));
    r.set("tipo", std::string("PNR"));
    r.set("cat", std::string("MEDICO"));
    return r;
}

class ImportKill : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmpl_ = new TempDir;
        set_base_dir(tmpl_->path());
        init_db();
        periodo_id_ = get_or_create_periodo(2025, 3).get_int("id");
        for (int who = 0; who < kKnownDoctors; ++who) {
            char rif[16];
            std::snprintf(rif, sizeof rif, "V%09d", 10000000 + who);
            get_or_create_beneficiario(rif, "MEDICO " + std::to_string(who));
        }
        for (int i = 0; i < kLinesBefore; ++i)
            insertar_retencion(periodo_id_, 1, "A" + std::to_string(i), "A", "01/03/2025", "002",
                               500.0, 3.0, 15.0, 0.0, "MANUAL");
        set_base_dir({});
        preview_ = new std::vector<PreviewRecord>;
        ticked_ = new std::vector<std::int64_t>;
        for (int i = 0; i < kPreviewLines; ++i) {
            preview_->push_back(preview_line(i));
            ticked_->push_back(i);
        }
    }
    static void TearDownTestSuite() {
        delete preview_;
        delete ticked_;
        delete tmpl_;
    }

    // A fresh copy of the state before the import.
    static void copy_template(const fs::path& to) {
        fs::copy_file(tmpl_->path() / DB_NAME, to / DB_NAME);
    }

    // Runs the import in a child on the folder. Kills it `delay` after it starts, or, when
    // after_commit is set, `delay` after the batch starts to commit; never when delay is negative.
    // Gives the time from start to end (or to the kill).
    static Clock::duration run(const fs::path& dir, Clock::duration delay, bool after_commit,
                               bool* killed, Clock::duration* commit_at = nullptr) {
        Child child([&](int fd) {
            set_base_dir(dir);
            g_signal_fd = fd;
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_hook));
            testing::send_byte(fd, 'S');
            importar_preview(*preview_, *ticked_, periodo_id_);
            testing::send_byte(fd, 'E');
            return 0;
        });
        EXPECT_EQ(child.read_byte(), 'S');
        const auto start = Clock::now();
        *killed = false;
        if (delay >= Clock::duration::zero()) {
            if (after_commit) {
                if (child.read_byte() == 'C') {
                    std::this_thread::sleep_for(delay);
                    child.kill();
                    *killed = true;
                }
            } else {
                std::this_thread::sleep_until(start + delay);
                child.kill();
                *killed = true;
            }
        } else {
            for (char c; (c = child.read_byte()) != 0;)
                if (c == 'C' && commit_at) *commit_at = Clock::now() - start;
        }
        const int status = child.wait();
        const auto took = Clock::now() - start;
        if (*killed && WIFEXITED(status)) *killed = false;  // it ended before the kill came
        if (!*killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        return took;
    }

    // Checks the folder after the run; gives whether the import's lines are stored.
    static bool check(const fs::path& dir, int& backups, std::string& problem) {
        SQLite::Database db((dir / DB_NAME).string(), SQLite::OPEN_READWRITE);
        const std::string ok = integrity(db);
        if (ok != "ok") problem += "integrity_check: " + ok + "; ";
        if (scalar(db, "SELECT COUNT(*) FROM pragma_foreign_key_check") != 0)
            problem += "foreign keys broken; ";
        const std::int64_t lines =
            scalar(db, "SELECT COUNT(*) FROM retenciones WHERE periodo_id = " +
                           std::to_string(periodo_id_));
        const bool all = lines == kLinesBefore + kPreviewLines;
        if (lines != kLinesBefore && !all)
            problem += "the period holds " + std::to_string(lines) + " lines; ";

        backups = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(BACKUP_PREFIX, 0) != 0) continue;
            ++backups;
            try {
                SQLite::Database bk(e.path().string(), SQLite::OPEN_READONLY);
                if (integrity(bk) != "ok") problem += "backup damaged; ";
                if (scalar(bk, "SELECT COUNT(*) FROM retenciones") != kLinesBefore ||
                    scalar(bk, "SELECT COUNT(*) FROM beneficiarios") != kKnownDoctors)
                    problem += "backup does not hold the state before the import; ";
            } catch (const std::exception& ex) {
                problem += std::string("backup does not open: ") + ex.what() + "; ";
            }
        }
        if (all && backups != 1) problem += "lines stored without a backup; ";
        return all;
    }

    static TempDir* tmpl_;
    static std::int64_t periodo_id_;
    static std::vector<PreviewRecord>* preview_;
    static std::vector<std::int64_t>* ticked_;
};

TempDir* ImportKill::tmpl_ = nullptr;
std::int64_t ImportKill::periodo_id_ = 0;
std::vector<PreviewRecord>* ImportKill::preview_ = nullptr;
std::vector<std::int64_t>* ImportKill::ticked_ = nullptr;

TEST_F(ImportKill, EveryKillLeavesNoneOrAllLinesAndASoundBackup) {
    // One run to its end: how long the import takes and when its batch starts to commit.
    Clock::duration total{}, commit_at{};
    {
        TempDir dir;
        copy_template(dir.path());
        bool killed = false;
        total = run(dir.path(), Clock::duration(-1), false, &killed, &commit_at);
        int backups = 0;
        std::string problem;
        ASSERT_TRUE(check(dir.path(), backups, problem)) << "the import did not store its lines";
        ASSERT_EQ(problem, "");
        ASSERT_GT(commit_at.count(), 0) << "the batch's commit was not seen";
    }
    const auto commit_length =
        std::max<Clock::duration>(total - commit_at, std::chrono::milliseconds(1));

    struct Point {
        Clock::duration delay;
        bool after_commit;
    };
    std::vector<Point> points;
    for (int i = 0; i < kTimedKills; ++i)
        points.push_back({total * (2 * i + 1) / (2 * kTimedKills), false});
    for (int i = 0; i < kCommitKills; ++i)
        points.push_back({commit_length * 2 * i / (3 * kCommitKills), true});

    int intact = 0, with_lines = 0, without_lines = 0, finished = 0;
    for (const Point& p : points) {
        TempDir dir;
        copy_template(dir.path());
        bool killed = false;
        run(dir.path(), p.delay, p.after_commit, &killed);
        if (!killed) ++finished;
        int backups = 0;
        std::string problem;
        const bool all = check(dir.path(), backups, problem);
        (all ? with_lines : without_lines) += 1;
        if (problem.empty())
            ++intact;
        else
            ADD_FAILURE() << "kill at "
                          << std::chrono::duration_cast<std::chrono::microseconds>(p.delay).count()
                          << " us" << (p.after_commit ? " into the commit" : "") << ": " << problem;
    }
    std::printf(
        "[ kill points ] %zu (%d inside the commit), intact %d, lines stored %d, none %d, "
        "run to its end before the kill %d; import %lld ms, commit %lld ms\n",
        points.size(), kCommitKills, intact, with_lines, without_lines, finished,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(total).count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(commit_length).count()));
    EXPECT_EQ(intact, static_cast<int>(points.size()));
    // The points must have hit both sides of the commit, or they tested nothing.
    EXPECT_GT(with_lines, 0);
    EXPECT_GT(without_lines, 0);
}

// ---- The declaration ---------------------------------------------------------------------------

Declaracion big_declaration(int lines) {
    std::vector<WithholdingRecord> recs;
    recs.reserve(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        WithholdingRecord r;
        r.set("rif", std::string("V123456789"));
        r.set("numero_factura", "F" + std::to_string(i));
        r.set("numero_control", "C" + std::to_string(i));
        r.set("fecha_operacion", std::string("15/03/2025"));
        r.set("codigo_concepto", std::string("002"));
        r.set("monto_operacion", 1000.25 + i);
        r.set("porcentaje_retencion", 3.0);
        r.set("monto_retenido", 30.0);
        recs.push_back(std::move(r));
    }
    return construir_declaracion("J123456789", "202503", recs);
}

TEST(DeclarationKill, TheFileIsTheEarlierOneOrTheCompleteNewOne) {
    TempDir base;
    set_base_dir(base.path());
    init_db();
    const std::int64_t pid = get_or_create_periodo(2025, 3).get_int("id");
    const fs::path out = base.path() / "salida";
    const fs::path target = out / nombre_archivo_xml("202503");

    // The earlier file, and the new one written to its end once, in a child like the killed
    // runs, to learn how long a write takes there.
    escribir_declaracion(big_declaration(3), pid, "202503", out.string());
    const std::string before = read_file(target);
    const Declaracion decl = big_declaration(30000);
    auto write_in_child = [&](Clock::duration kill_after) {
        Child child([&](int fd) {
            testing::send_byte(fd, 'S');
            escribir_declaracion(decl, pid, "202503", out.string());
            return 0;
        });
        EXPECT_EQ(child.read_byte(), 'S');
        const auto start = Clock::now();
        if (kill_after >= Clock::duration::zero()) {
            std::this_thread::sleep_for(kill_after);
            child.kill();
        }
        child.wait();
        return Clock::now() - start;
    };
    const auto total = write_in_child(Clock::duration(-1));
    const std::string after = read_file(target);
    ASSERT_NE(before, after);

    constexpr int kKills = 20;
    int intact = 0, old_file = 0, new_file = 0;
    for (int i = 0; i < kKills; ++i) {
        {
            std::ofstream f(target, std::ios::binary | std::ios::trunc);
            f << before;
        }
        // Points spread to a little past the calibrated end, so that some fall after the rename.
        write_in_child(total * 13 * (2 * i + 1) / (20 * kKills));

        const std::string now = read_file(target);
        if (now == before) {
            ++old_file;
            ++intact;
        } else if (now == after) {
            ++new_file;
            ++intact;
        } else {
            ADD_FAILURE() << "kill " << i << ": the file is neither (" << now.size() << " bytes)";
        }
        // A kill before the rename leaves the hidden temporary file behind; it never has the
        // target's name.
        for (const auto& e : fs::directory_iterator(out))
            if (e.path() != target) fs::remove(e.path());
    }
    std::printf(
        "[ kill points ] declaration: %d, intact %d (earlier file %d, new file %d); "
        "write %lld ms\n",
        kKills, intact, old_file, new_file,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(total).count()));
    EXPECT_EQ(intact, kKills);
    set_base_dir({});
}

}  // namespace
}  // namespace quorvi
