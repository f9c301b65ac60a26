#pragma once

#include <chrono>
#include <string>

namespace orvanta::eventlog {

// Local "dd-mm-yyyy hh:nn:ss", the time stamp of a log line.
std::string timeStamp(std::chrono::system_clock::time_point when);

// One event-log line: timeStamp + " - " + message.
std::string logLine(std::chrono::system_clock::time_point when, const std::string& message);

}  // namespace orvanta::eventlog
