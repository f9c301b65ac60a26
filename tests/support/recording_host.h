#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "jobs/job_host.h"

namespace orvanta::test {

// A job host that keeps what the job said, with a clock the test sets.
class RecordingHost : public jobs::JobHost {
public:
    std::vector<std::string> lines;   // log messages, without time stamps
    std::vector<std::string> errors;  // fetch failures reported (the window's error box)
    int messagePoints = 0;
    std::function<void()> onMessages;  // runs at each safe point
    std::chrono::system_clock::time_point clock = std::chrono::system_clock::now();

    void log(const std::string& message) override { lines.push_back(message); }
    void atSafePoint() override
    {
        ++messagePoints;
        if (onMessages)
            onMessages();
    }
    void reportFetchFailure(const std::string& message) override { errors.push_back(message); }
    std::chrono::system_clock::time_point now() const override { return clock; }
};

// A local time as the host's clock value.
std::chrono::system_clock::time_point localClock(int year, int month, int day, int hour, int minute, int second);

}  // namespace orvanta::test
