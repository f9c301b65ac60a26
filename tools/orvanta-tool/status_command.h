#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "shell/health_state.h"

namespace orvanta::tool {

// The verdict of a monitoring plugin: its exit code and its first line.
struct HealthVerdict {
    int code;  // 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN
    std::string summary;
};

// The largest --warning and --critical: with the longest interval the timer
// keeps, their product still fits any clock's duration.
constexpr int kMostIntervals = 1000;

// CRITICAL when no intake succeeded for more than `critical` intervals
// (counted from the link's start when none ever did): a failure that lasts;
// WARNING when the last intake or a feedback's last run failed, or no intake
// succeeded for more than `warning` intervals; UNKNOWN when the state's times
// lie ahead of `now` (another clock, or not the link's state); else OK.
// Trips failing make it at least a WARNING naming how many, the oldest and
// its reason, CRITICAL once one has failed for more than `critical` intervals.
HealthVerdict judgeHealth(const shell::HealthState& state, std::chrono::system_clock::time_point now, int warning = 2,
                          int critical = 4);

// Something the health alone does not show (every run booking the same trips
// again, a day's log that could not be written): at least a WARNING, the
// reason added to the verdict's line.
HealthVerdict withWarning(const HealthVerdict& verdict, const std::string& reason);

// "status [--settings FILE | --instance NAME | --service] [--warning N] [--critical N]";
// prints the verdict and each job's last run; returns the verdict's code. The
// settings file (FILE, else the one the health state names) is read for
// automatic intake without confirmation.
int runStatus(const std::vector<std::string>& args);

}  // namespace orvanta::tool
