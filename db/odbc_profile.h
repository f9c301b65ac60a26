#pragma once

#include <cstddef>
#include <string>

namespace orvanta::db {

// What the driver manager's configuration says (unixODBC: the odbc.ini and
// odbcinst.ini files; Windows: the ODBC registry): the value of `key` in
// `section` of `file` ("odbc.ini" or "odbcinst.ini"), at most `limit` bytes;
// empty when it says none.
std::string odbcProfileValue(const std::string& section, const std::string& key, const char* file,
                             std::size_t limit = 511);
// Whether `file` has the section at all.
bool odbcProfileHasSection(const std::string& section, const char* file);

}  // namespace orvanta::db
