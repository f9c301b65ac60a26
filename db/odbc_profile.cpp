#include "db/odbc_profile.h"

#include <vector>

#include "platform/odbc_headers.h"

namespace orvanta::db {

std::string odbcProfileValue(const std::string& section, const std::string& key, const char* file, std::size_t limit)
{
    std::vector<char> value(limit + 1, '\0');
    const int n = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", value.data(), int(value.size()), file);
    return n > 0 ? std::string(value.data(), size_t(n)) : std::string();
}

bool odbcProfileHasSection(const std::string& section, const char* file)
{
    // The entry's keys, NUL-separated: none when there is no such section.
    char keys[2048] = {};
    const int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", keys, int(sizeof keys), file);
    return n > 0 && keys[0];
}

}  // namespace orvanta::db
