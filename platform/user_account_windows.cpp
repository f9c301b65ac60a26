#include "platform/user_account.h"

#include <windows.h>

#include <cstdlib>
#include <system_error>

namespace orvanta::platform {
namespace {

std::string utf8(const std::wstring& text)
{
    const auto u8 = std::filesystem::path(text).u8string();
    return std::string(u8.begin(), u8.end());
}

std::wstring wide(const std::string& utf8Text)
{
    return std::filesystem::path(std::u8string(utf8Text.begin(), utf8Text.end())).wstring();
}

}  // namespace

std::string currentUserName()
{
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size))
        return "?";
    return utf8(name);
}

std::string whyFolderNotWritable(const std::filesystem::path& folder)
{
    // Rights on Windows are too many to judge by reading them: a file is
    // made there and gone again when closed.
    for (unsigned attempt = 0; attempt < 10; ++attempt) {
        const auto probe = folder / (L".orvanta-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                                     + std::to_wstring(attempt));
        const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return {};
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return std::system_category().message(int(GetLastError()));
    }
    return {};
}

void restrictNewFiles() {}

void setEnvironment(const std::string& name, const std::string& value)
{
    _wputenv_s(wide(name).c_str(), wide(value).c_str());
}

void unsetEnvironment(const std::string& name)
{
    _wputenv_s(wide(name).c_str(), L"");
}

bool othersMayRead(const std::filesystem::path&)
{
    return false;  // the key file is sealed by DPAPI: a copy opens for nobody else
}

std::optional<std::string> ownerOtherThanRoot(const std::filesystem::path&)
{
    return std::nullopt;
}

}  // namespace orvanta::platform
