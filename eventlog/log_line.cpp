#include "eventlog/log_line.h"

#include <ctime>

namespace orvanta::eventlog {

std::string timeStamp(std::chrono::system_clock::time_point when)
{
    // Down to the second, also before 1970 (to_time_t would round towards it).
    const std::time_t t = std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d-%m-%Y %H:%M:%S", &local);
    return stamp;
}

std::string logLine(std::chrono::system_clock::time_point when, const std::string& message)
{
    return timeStamp(when) + " - " + message;
}

}  // namespace orvanta::eventlog
