#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// "intake [options] [NAME=VALUE ...]": one intake run through the link's
// shell, as the service runs it (its lines, its health state, its day's log);
// returns the exit code (1 when the run failed, was refused or abandoned).
int runIntake(const std::vector<std::string>& args);
// "feedback status|invoice [options] [NAME=VALUE ...]": one feedback run, the same way.
int runFeedback(const std::vector<std::string>& args);

}  // namespace orvanta::tool
