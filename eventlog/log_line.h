#pragma once

#include <chrono>
#include <string>

namespace orvanta::eventlog {

// One event-log line: local "dd-mm-yyyy hh:nn:ss" + " - " + message.
std::string logLine(std::chrono::system_clock::time_point when, const std::string& message);

}  // namespace orvanta::eventlog
