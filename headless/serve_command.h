#pragma once

#include <string>
#include <vector>

namespace orvanta::headless {

// "serve [--settings FILE] [--service-host HOST] [--endpoint URL] [--ca-file FILE]": the automatic
// processing of a settings file without a display, until SIGTERM or SIGINT.
// Returns the exit code: 0 after a stop, 2 for wrong usage or nothing to do.
int runServe(const std::vector<std::string>& args);

}  // namespace orvanta::headless
