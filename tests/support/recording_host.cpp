/*
 * Builds a system_clock value from local calendar fields through mktime.
 */
#include "tests/support/recording_host.h"

#include <ctime>

namespace orvanta::test {

std::chrono::system_clock::time_point localClock(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime decide whether summer time applies on that date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace orvanta::test
