#pragma once
// A fresh temporary folder removed with everything in it when the object goes away, and local
// times for the replaceable clock.

#include <ctime>
#include <filesystem>

namespace quorvi::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A local time for the replaceable clock.
std::tm make_tm(int y, int mo, int d, int h, int mi, int s);

}  // namespace quorvi::testing
