#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::cli {

// The variables of a file that systemd reads with EnvironmentFile=: NAME=VALUE
// lines, blank lines and lines starting with # or ; left out, a value's
// enclosing single or double quotes taken off. Throws UsageError for a file
// that cannot be read or a line that is no assignment.
std::vector<std::pair<std::string, std::string>> readEnvironmentFile(const std::filesystem::path& file);

// The words an unquoted $VARIABLE becomes on a unit's ExecStart= line: the
// value split at white space.
std::vector<std::string> splitWords(const std::string& value);

}  // namespace orvanta::cli
