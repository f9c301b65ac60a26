#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// One orvanta-tool command line (the words after the program's name): runs the
// command they name and returns the program's exit code. Usage errors print
// their line and give 2 (status and check: 3, UNKNOWN to a monitor); the usage
// text goes to standard error. Wants a QCoreApplication and the program's locale
// set up; other exceptions than check's pass through.
int runToolCommand(std::vector<std::string> args);

}  // namespace orvanta::tool
