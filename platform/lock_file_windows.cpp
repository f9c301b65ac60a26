#include "platform/lock_file.h"

#include "platform/durable_file.h"
#include "platform/state_folder.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvanta::platform {

std::string lockFolder()
{
    if (const char* dir = std::getenv("ORVANTA_LOCK_DIR"); dir && *dir)
        return dir;
    std::error_code ec;
    if (const wchar_t* data = _wgetenv(L"ProgramData"); data && *data) {
        const std::filesystem::path shared = std::filesystem::path(data) / "orvanta" / "lock";
        if (std::filesystem::is_directory(shared, ec))
            return shared.string();
    }
    // Without the installer's folder: the user's own, so no other user's file stands in the way.
    if (const auto own = stateFolder()) {
        const auto folder = *own / "lock";
        try {
            makePrivateFolder(folder);
            return folder.string();
        } catch (const std::exception&) {
        }
    }
    const auto tmp = std::filesystem::temp_directory_path(ec);
    return tmp.string();
}

LockFile::~LockFile()
{
    close();
}

bool LockFile::open(const std::string& path, std::string& why)
{
    close();
    // The folder's rights say who may open it (see lockFolder); a reparse
    // point is not followed, and then refused below.
    const HANDLE h = CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = std::system_category().message(int(GetLastError()));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)
        || (info.dwFileAttributes
            & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        why = "geen gewoon bestand";
        CloseHandle(h);
        return false;
    }
    // A second name is another file's: holding it would lock that file.
    if (info.nNumberOfLinks != 1) {
        why = "een bestand met meer dan één naam (een harde koppeling)";
        CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool LockFile::tryLock()
{
    OVERLAPPED at{};
    return LockFileEx(reinterpret_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at);
}

void LockFile::close()
{
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing lets go of the lock
    handle_ = -1;
}

}  // namespace orvanta::platform
