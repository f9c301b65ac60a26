#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// "settings FILE|--instance NAME|--service [NAME=VALUE ...]" (a unit's settings
// file for --instance and --service): without pairs prints the settings the file
// holds; with them changes those settings, or makes the file, as the window
// would write it. Passwords only through set-password. Returns the exit code;
// throws cli::UsageError before the file is touched.
int runSettings(const std::vector<std::string>& args);

}  // namespace orvanta::tool
