#include "platform/state_folder.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdlib>

namespace orvanta::platform {

std::optional<std::filesystem::path> stateFolder()
{
    // %LOCALAPPDATA% first: the session sets it, and a test gives its own.
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local)
        return std::filesystem::path(local) / "orvanta";
    PWSTR known = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK)
        folder = std::filesystem::path(known) / "orvanta";
    CoTaskMemFree(known);
    return folder;
}

std::optional<std::filesystem::path> configFolder()
{
    return stateFolder();
}

}  // namespace orvanta::platform
