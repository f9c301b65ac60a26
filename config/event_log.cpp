/*
 * Formats a log line: local time as day-month-year and a 24-hour clock, then " - " and the message
 * exactly as given.
 */
#include "config/event_log.h"

#include <ctime>

namespace orvanta::config {

std::string logLine(std::chrono::system_clock::time_point when, const std::string& message)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d-%m-%Y %H:%M:%S", &local);
    return std::string(stamp) + " - " + message;
}

}  // namespace orvanta::config
