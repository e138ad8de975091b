// Failures of the database file itself at start: each gets a Spanish sentence that names the file,
// says what is wrong and what to do. The cases run in a child process as an ordinary user, since
// permissions do not bind the superuser the tests may run as.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using testing::BaseDirTest;
using testing::Child;

constexpr uid_t kNobody = 65534;

// Hands the folder to an ordinary user when the tests run as the superuser.
void hand_over(const fs::path& dir) {
    if (::geteuid() != 0) return;
    ::chown(dir.c_str(), kNobody, kNobody);
    for (const auto& e : fs::recursive_directory_iterator(dir))
        ::lchown(e.path().c_str(), kNobody, kNobody);
}

// Runs body in a child process as that ordinary user; gives what the body gives.
std::string as_ordinary_user(const std::function<std::string()>& body) {
    Child child([&](int fd) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 1;
        std::string out;
        try {
            out = body();
        } catch (const std::exception& e) {
            out = "exception: " + std::string(e.what());
        }
        testing::send_text(fd, out);
        return 0;
    });
    std::string out = child.read_all();
    child.wait();
    return out;
}

// What the user reads when `run` fails, or "sin error".
std::string text_of_failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return texto_error(e);
    }
    return "sin error";
}

// Breaks the b-tree header of a page (the schema's page is 1): the file still opens, but reading
// that page fails as malformed.
void damage_page(const fs::path& db, std::int64_t page) {
    std::int64_t page_size = 0;
    {
        SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
        page_size = d.execAndGet("PRAGMA page_size").getInt64();
    }
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * page_size + (page == 1 ? 100 : 0));
    const char garbage[8] = {0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f};
    f.write(garbage, sizeof garbage);
}

std::tm noon() {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 12;
    return t;
}

struct StartCase {
    const char* name;
    std::function<void(const fs::path& base)> prepare;  // by the folder's owner, before the start
    std::function<void(const fs::path& base)> start;    // what fails, as the ordinary user
    std::vector<std::string> says;                      // "{db}" and "{base}" stand for the paths
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartError : public BaseDirTest, public ::testing::WithParamInterface<StartCase> {
protected:
    void TearDown() override {
        fs::permissions(base(), fs::perms::owner_all, fs::perm_options::add);
        BaseDirTest::TearDown();
    }
};

void start_normally(const fs::path&) { init_db(); }

TEST_P(StartError, IsExplainedInSpanishWithThePath) {
    const auto& c = GetParam();
    set_clock(noon);
    if (c.prepare) c.prepare(base());
    hand_over(base());
    const std::string text =
        as_ordinary_user([&] { return text_of_failure([&] { c.start(base()); }); });
    for (std::string fragment : c.says) {
        for (auto [mark, value] : {std::pair<std::string, std::string>{"{db}", get_db_path()},
                                   {"{base}", base().string()}})
            if (auto at = fragment.find(mark); at != std::string::npos)
                fragment.replace(at, mark.size(), value);
        EXPECT_NE(text.find(fragment), std::string::npos) << "missing: " << fragment << "\n"
                                                          << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartError,
    ::testing::Values(
        StartCase{"NotADatabase",
                  [](const fs::path&) {
                      std::ofstream f(get_db_path());
                      for (int i = 0; i < 50; ++i) f << "Esto es una hoja de notas, no una base. ";
                  },
                  start_normally,
                  {"El archivo {db} no es una base de datos", "mueva ese archivo"}},
        StartCase{"DamagedWithBackups",
                  [](const fs::path&) {
                      init_db();
                      backup_db();
                      damage_page(get_db_path(), 1);
                  },
                  start_normally,
                  {"La base de datos {db} esta dañada", "copias de seguridad en la carpeta {base}",
                   "la mas reciente es quorvi_retenciones_bk_20260131_120000.db"}},
        StartCase{"DamagedWithoutBackups",
                  [](const fs::path&) {
                      init_db();
                      damage_page(get_db_path(), 1);
                  },
                  start_normally,
                  {"La base de datos {db} esta dañada y no hay copias de seguridad en la "
                   "carpeta {base}"}},
        StartCase{"ReadOnlyFile",
                  [](const fs::path&) {
                      init_db();
                      fs::permissions(get_db_path(), fs::perms(0444), fs::perm_options::replace);
                  },
                  start_normally,
                  {"No se puede escribir en la base de datos {db}", "archivo es de solo lectura",
                   "Dele permiso de escritura"}},
        StartCase{"ReadOnlyFolderWithoutDatabase",
                  [](const fs::path& base) {
                      fs::permissions(base, fs::perms(0555), fs::perm_options::replace);
                  },
                  start_normally,
                  {"No se puede escribir en la carpeta {base}, donde esta la base de datos {db}",
                   "la carpeta es de solo lectura"}},
        StartCase{"ReadOnlyFolderWithDatabase",
                  [](const fs::path& base) {
                      init_db();
                      fs::permissions(base, fs::perms(0555), fs::perm_options::replace);
                  },
                  [](const fs::path&) {
                      init_db();
                      get_or_create_periodo(2026, 1);
                  },
                  {"No se puede escribir en la carpeta {base}, donde esta la base de datos {db}",
                   "la carpeta es de solo lectura"}},
        StartCase{"FolderMissing",
                  nullptr,
                  [](const fs::path& base) {
                      set_base_dir(base / "desconectado");
                      init_db();
                  },
                  {"No se puede abrir la base de datos {base}/desconectado/quorvi_retenciones.db",
                   "la carpeta {base}/desconectado no existe"}},
        StartCase{"FolderInPlaceOfTheFile",
                  [](const fs::path&) { fs::create_directory(get_db_path()); },
                  start_normally,
                  {"No se puede abrir la base de datos {db}: en su lugar hay una carpeta"}},
        StartCase{"DiskFull",
                  [](const fs::path&) { init_db(); },
                  [](const fs::path&) {
                      // The engine's own limit on the file's size stands for a full disk.
                      SQLite::Database db(get_db_path(), SQLite::OPEN_READWRITE);
                      db.exec("PRAGMA max_page_count = " +
                              db.execAndGet("PRAGMA page_count").getString());
                      db.exec("CREATE TABLE relleno (x BLOB)");
                      db.exec("INSERT INTO relleno VALUES (randomblob(1000000))");
                  },
                  {"No queda espacio en el disco de la base de datos {db}", "Libere espacio"}},
        StartCase{"OtherVersion",
                  [](const fs::path&) {
                      SQLite::Database db(get_db_path(),
                                          SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                      db.exec(
                          "CREATE TABLE periodos (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "periodo TEXT NOT NULL UNIQUE, anio INTEGER NOT NULL, "
                          "mes INTEGER NOT NULL)");
                  },
                  start_normally,
                  {"La base de datos {db} es de otra version del programa",
                   "le falta la columna periodos.valor_ut"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Once the permission is fixed the program starts, whatever opened the file while it was
// read-only.
struct WhileReadOnlyCase {
    const char* name;
    std::function<void()> open;
};

void PrintTo(const WhileReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class ReadOnlyThenFixed : public BaseDirTest,
                          public ::testing::WithParamInterface<WhileReadOnlyCase> {};

TEST_P(ReadOnlyThenFixed, Starts) {
    init_db();
    get_or_create_periodo(2026, 1);
    fs::permissions(get_db_path(), fs::perms(0444), fs::perm_options::replace);
    hand_over(base());
    const std::string got = as_ordinary_user([&] {
        try {
            GetParam().open();
        } catch (const std::exception&) {
        }
        fs::permissions(get_db_path(), fs::perms(0644), fs::perm_options::replace);
        init_db();
        return std::to_string(get_or_create_periodo(2026, 2).get_int("id"));
    });
    EXPECT_EQ(got, "2");
}

INSTANTIATE_TEST_SUITE_P(
    WhileReadOnly, ReadOnlyThenFixed,
    ::testing::Values(WhileReadOnlyCase{"ThisProgram", [] { init_db(); }},
                      // Another program, or an earlier version of this one, read the file and left
                      // side files with the file's read-only permission.
                      WhileReadOnlyCase{"AnotherReader",
                                        [] {
                                            SQLite::Database db(get_db_path(),
                                                                SQLite::OPEN_READWRITE);
                                            db.execAndGet("SELECT COUNT(*) FROM periodos");
                                        }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quorvi
