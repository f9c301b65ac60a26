#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// "feedback status|invoice [--endpoint URL] [--ca-file FILE] [NAME=VALUE ...]":
// one feedback run; returns the exit code (1 when the run ended on an error).
int runFeedback(const std::vector<std::string>& args);

}  // namespace orvanta::tool
