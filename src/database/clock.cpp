/*
 * local_now prefers the clock held by clock_override and falls back to the system's, so a
 * replacement set through set_clock also decides what timestamp_now prints.
 */
#include "database/clock.h"

#include <cstdio>

namespace quorvi {

namespace {

std::function<std::tm()>& clock_override() {
    static std::function<std::tm()> clock;
    return clock;
}

}  // namespace

std::tm local_now() {
    if (const auto& clock = clock_override()) return clock();
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

void set_clock(std::function<std::tm()> clock) { clock_override() = std::move(clock); }

std::string timestamp_now() { return format_tm(local_now(), "%04d-%02d-%02d %02d:%02d:%02d"); }

std::string format_tm(const std::tm& t, const char* pattern) {
    char buf[64];
    // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 prints as 2024 and
    // 01.
    std::snprintf(buf, sizeof buf, pattern, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return buf;
}

}  // namespace quorvi
