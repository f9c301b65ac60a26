#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::cli {

// The variables of a file that systemd reads with EnvironmentFile=, by its
// rules: NAME=VALUE lines; blank lines and lines starting with # or ; left
// out; quoted pieces of a value joined, a backslash escaping the next
// character (in double quotes only \ " ` $), a backslash at a line's end
// continuing it. A line that is no assignment is left out with a warning on
// standard error, as systemd does. Throws UsageError for a file that cannot be read.
std::vector<std::pair<std::string, std::string>> readEnvironmentFile(const std::filesystem::path& file);

// The words an unquoted $VARIABLE becomes on a unit's ExecStart= line: the
// value split at white space.
std::vector<std::string> splitWords(const std::string& value);

}  // namespace orvanta::cli
