#pragma once
// A fresh temporary base directory for each test: the database and its backups go there, and the
// folder is removed when the test ends.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "database/database.h"
#include "temp_dir.h"

namespace quorvi::testing {

// A day at 10:00, for the replaceable clock.
inline std::tm fixed_day(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 10;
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
