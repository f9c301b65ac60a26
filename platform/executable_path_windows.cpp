#include "platform/executable_path.h"

#include <windows.h>

#include <filesystem>
#include <vector>

namespace orvanta::platform {

std::string executablePath()
{
    // A path longer than the buffer is cut short: grown until it fits (at most 32767 wide characters).
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<wchar_t> buffer(size);
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (n == 0)
            return {};
        if (n < size) {
            const auto text = std::filesystem::path(std::wstring(buffer.data(), n)).u8string();
            return std::string(text.begin(), text.end());
        }
    }
    return {};
}

}  // namespace orvanta::platform
