#pragma once

#include <chrono>
#include <functional>

namespace orvanta::platform {

// Clocks are passed in, so tests run on virtual time.

// The time of day: what a log line, a job's outcome or the health state is
// dated with.
using Clock = std::function<std::chrono::system_clock::time_point()>;
inline Clock systemClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

// Time gone by, which a clock set back or forward does not change: what a
// wait's bound or a kept link's idling is measured on.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
inline SteadyClock steadyClock()
{
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace orvanta::platform
