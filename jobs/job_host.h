#pragma once

#include <chrono>
#include <string>

namespace orvanta::jobs {

// What a running job needs from whatever hosts it (the link's shell, tests).
class JobHost {
public:
    virtual ~JobHost() = default;
    virtual void log(const std::string& message) = 0;  // one event-log line
    // A job's safe point (before each trip, between rows): the host handles
    // what is pending (the window's events, the watchdog's progress).
    virtual void atSafePoint() = 0;
    // The trip request failed: the one job error a person must see (the window shows a box).
    virtual void reportFetchFailure(const std::string& message) = 0;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // The host is shutting down: a job ends at its next safe point (before
    // the next trip, between rows) with the work in hand done.
    virtual bool shouldStop() const { return false; }
};

}  // namespace orvanta::jobs
