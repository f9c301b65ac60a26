#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::cli {

// The variables of a file that systemd reads with EnvironmentFile=, by its
// rules, so that a trial or a check sees what the unit will:
// - a line is NAME=VALUE; a line end is LF or a lone CR; blank lines and lines
//   whose first non-blank is # or ; are comments (a backslash at a comment's
//   end carries it onto the next line);
// - quotes count only where the value starts or where a quoted piece ended
//   ('a' "b" is ab); inside an unquoted value they are plain characters;
// - a backslash outside quotes takes the next character as it is (at a
//   line's end it joins the next line); inside double quotes only \ " ` $
//   and the line end are escaped, other pairs stay as written;
// - blanks before and after the value go, quoted or escaped blanks stay;
// - a name that is no shell variable name, or a line without "=", is left
//   out, as systemd starts the unit without it, and said to `leftOut`; a
//   later assignment of a name replaces an earlier one.
// Throws UsageError, as the unit would not start, for a file that cannot be
// read, holds a NUL byte, or has a name or value that is no valid UTF-8.
std::vector<std::pair<std::string, std::string>>
readEnvironmentFile(const std::filesystem::path& file, const std::function<void(const std::string&)>& leftOut = {});

// The arguments an unquoted $VARIABLE becomes on a unit's ExecStart= line, as
// systemd splits it: at blanks, quotes ('...' or "...") holding a piece with
// its blanks, a backslash taking the next character as it is; an unclosed
// quote ends the last argument.
std::vector<std::string> splitWords(const std::string& value);

}  // namespace orvanta::cli
