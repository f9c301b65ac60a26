#pragma once

#include <string>
#include <string_view>

namespace orvanta::db {

// A value for an ODBC connection string: wrapped in {} (with "}" doubled) when
// it holds ";", "{", "}", "=" or blanks at either end, so it cannot add or
// change attributes of the connection.
std::string odbcValue(std::string_view value);

}  // namespace orvanta::db
