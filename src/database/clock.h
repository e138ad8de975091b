#pragma once
// The local clock, replaceable in tests, and the time stamps formed from it.

#include <ctime>
#include <functional>
#include <string>

namespace quorvi {

// The broken-down local time of the clock.
std::tm local_now();
void set_clock(std::function<std::tm()> clock);  // empty function: the real clock again
// "YYYY-MM-DD HH:MM:SS" of local_now().
std::string timestamp_now();
// A time through a printf pattern that takes year, month, day, hour, minutes and seconds in that
// order, as integers.
std::string format_tm(const std::tm& t, const char* pattern);

}  // namespace quorvi
