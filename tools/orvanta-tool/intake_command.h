#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// "intake [--endpoint URL] [--ca-file FILE] [NAME=VALUE ...]": one intake run;
// returns the exit code (1 when the run ended on an error).
int runIntake(const std::vector<std::string>& args);

}  // namespace orvanta::tool
