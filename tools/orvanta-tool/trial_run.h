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
// "retry [options] TRIP": a failing trip tried again through the link's shell
// (see shell::LinkShell::retry); 0 when it no longer fails, 1 with the reason.
int runRetry(const std::vector<std::string>& args);
// "ignore [options] TRIP --reason TEXT": a failing trip put aside, with the
// reason and the user; 1 when it is not failing.
int runIgnore(const std::vector<std::string>& args);

}  // namespace orvanta::tool
