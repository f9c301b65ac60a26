#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta::db {

// A value for an ODBC connection string: wrapped in {} (with "}" doubled) when
// it holds ";", "{", "}", "=" or blanks at either end, so it cannot add or
// change attributes of the connection.
std::string odbcValue(std::string_view value);

// A connection string's "key=value" parts as written (braces kept), split at
// the ";" outside braces (an empty part where two ";" meet).
std::vector<std::string> connectionStringParts(std::string_view text);
// A part's key, upper-cased (the whole part when it has no "=").
std::string partKey(std::string_view part);

}  // namespace orvanta::db
