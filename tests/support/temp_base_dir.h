#pragma once
// A fresh temporary base directory for each test: the database and its backups go there, and the
// folder is removed when the test ends.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "database/database.h"

namespace quorvi::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("quorvi_test_" + std::to_string(rd()) + std::to_string(rd()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A local time for the replaceable clock.
inline std::tm make_tm(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

// Test fixture: the base directory points at a new empty folder for the duration of the test.
class BaseDirTest : public ::testing::Test {
protected:
    void SetUp() override { set_base_dir(dir_.path()); }
    void TearDown() override {
        set_base_dir({});
        set_clock({});
    }
    const std::filesystem::path& base() const { return dir_.path(); }

private:
    TempDir dir_;
};

}  // namespace quorvi::testing
