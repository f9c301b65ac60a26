#include "db/odbc_profile.h"

#include <filesystem>
#include <vector>

#include "platform/odbc_headers.h"

namespace orvanta::db {
namespace {

std::wstring wide(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string utf8(const std::wstring& text)
{
    const auto u8 = std::filesystem::path(text).u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

std::string odbcProfileValue(const std::string& section, const std::string& key, const char* file, std::size_t limit)
{
    std::vector<wchar_t> value(limit + 1, L'\0');
    const int n = SQLGetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), L"", value.data(),
                                              int(value.size()), wide(file).c_str());
    return n > 0 ? utf8(std::wstring(value.data(), size_t(n))) : std::string();
}

bool odbcProfileHasSection(const std::string& section, const char* file)
{
    wchar_t keys[2048] = {};
    const int n = SQLGetPrivateProfileStringW(wide(section).c_str(), nullptr, L"", keys, int(std::size(keys)),
                                              wide(file).c_str());
    return n > 0 && keys[0];
}

}  // namespace orvanta::db
