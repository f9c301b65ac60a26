#pragma once

#include <string>
#include <vector>

namespace orvanta::headless {

// "serve [--settings FILE] [--service-host HOST] [--endpoint URL] [--ca-file FILE]": the automatic
// processing of a settings file without a display, until SIGTERM or SIGINT.
// Returns the exit code: 0 after a stop, 2 when it must not or cannot run
// (AutoIn off, a settings file that does not load, an instance without
// folders of its own). Throws cli::UsageError for wrong usage.
int runServe(const std::vector<std::string>& args);

}  // namespace orvanta::headless
