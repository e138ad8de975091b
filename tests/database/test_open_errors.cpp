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
#include <iterator>
#include <string>
#include <vector>

#include "database/database.h"
#include "db_damage.h"
#include "ordinary_user.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using testing::as_ordinary_user;
using testing::BaseDirTest;
using testing::damage_page;
using testing::hand_over;

// What the user reads when `run` fails, or "sin error".
std::string text_of_failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return texto_error(e);
    }
    return "sin error";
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
                  {"El archivo {db} no es una base de datos de este programa. Cierre el programa "
                   "y mueva ese archivo a otra carpeta (o cambiele el nombre). Al abrir de nuevo "
                   "el programa empezara con una base de datos vacia."}},
        // The way back is named: the next start offers the newest good backup.
        StartCase{"NotADatabaseWithBackups",
                  [](const fs::path&) {
                      init_db();
                      backup_db();
                      std::ofstream f(get_db_path(), std::ios::trunc);
                      for (int i = 0; i < 50; ++i) f << "Esto es una hoja de notas, no una base. ";
                  },
                  start_normally,
                  {"El archivo {db} no es una base de datos de este programa. Cierre el programa "
                   "y mueva ese archivo a otra carpeta (o cambiele el nombre). Al abrir de nuevo "
                   "el programa le ofrecera restaurar la copia de seguridad mas reciente en buen "
                   "estado de la carpeta {base}: quorvi_retenciones_bk_20260131_120000.db."}},
        // Another program's database is never given our tables.
        StartCase{"AnotherProgramsDatabase",
                  [](const fs::path&) {
                      SQLite::Database db(get_db_path(),
                                          SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                      db.exec("CREATE TABLE clientes (id INTEGER PRIMARY KEY, nombre TEXT)");
                      db.exec("CREATE TABLE facturas (id INTEGER PRIMARY KEY, total REAL)");
                  },
                  start_normally,
                  {"El archivo {db} es una base de datos de otro programa (tablas: clientes, "
                   "facturas) y no tiene ninguna tabla de este programa; no se ha modificado. "
                   "Cierre el programa y mueva ese archivo a otra carpeta (o cambiele el nombre). "
                   "Al abrir de nuevo el programa empezara con una base de datos vacia."}},
        StartCase{"DamagedWithBackups",
                  [](const fs::path&) {
                      init_db();
                      backup_db();
                      damage_page(get_db_path(), 1);
                  },
                  start_normally,
                  {"La base de datos {db} esta dañada. Cierre el programa y mueva el archivo "
                   "dañado a otra carpeta. Al abrir de nuevo el programa le ofrecera restaurar la "
                   "copia de seguridad mas reciente en buen estado de la carpeta {base}: "
                   "quorvi_retenciones_bk_20260131_120000.db."}},
        // Backups that all fail their check are not offered.
        StartCase{"DamagedWithDamagedBackups",
                  [](const fs::path&) {
                      init_db();
                      backup_db();
                      damage_page(fs::path(get_db_path()).parent_path() /
                                      "quorvi_retenciones_bk_20260131_120000.db",
                                  2);
                      damage_page(get_db_path(), 1);
                  },
                  start_normally,
                  {"La base de datos {db} esta dañada. Cierre el programa y mueva el archivo "
                   "dañado a otra carpeta. Ninguna de las copias de seguridad de la carpeta {base} "
                   "esta en buen estado; al abrir de nuevo el programa podra empezar con una base "
                   "de datos vacia."}},
        StartCase{"DamagedWithoutBackups",
                  [](const fs::path&) {
                      init_db();
                      damage_page(get_db_path(), 1);
                  },
                  start_normally,
                  {"La base de datos {db} esta dañada. Cierre el programa y mueva el archivo "
                   "dañado a otra carpeta. Al abrir de nuevo el programa empezara con una base de "
                   "datos vacia."}},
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

// Another program's database is refused before anything touches it: no table of ours, no change of
// its journal.
using ForeignFile = BaseDirTest;

TEST_F(ForeignFile, StaysAsItWas) {
    {
        SQLite::Database db(get_db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE clientes (id INTEGER PRIMARY KEY, nombre TEXT)");
        db.exec("INSERT INTO clientes (nombre) VALUES ('ANA')");
    }
    auto bytes = [] {
        std::ifstream f(get_db_path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string before = bytes();
    EXPECT_THROW(init_db(), std::runtime_error);
    EXPECT_TRUE(bytes() == before) << "the file was changed";
    EXPECT_FALSE(fs::exists(get_db_path() + "-wal"));
}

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
