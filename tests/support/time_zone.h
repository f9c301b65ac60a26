#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/user_account.h"

namespace orvanta::test {

// Local time in the given zone (a TZ value) for as long as this lives; the
// zone the process had before comes back after it.
class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        platform::setEnvironment("TZ", zone);
        tzset();
    }
    ~PinnedTimeZone()
    {
        if (old_)
            platform::setEnvironment("TZ", *old_);
        else
            platform::unsetEnvironment("TZ");
        tzset();
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// Today's local date as the day's log file names it: "YYYY-MM-DD".
inline std::string localToday()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return day;
}

}  // namespace orvanta::test
