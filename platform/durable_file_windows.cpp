#include "platform/durable_file.h"

#include "platform/fd_io.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace orvanta::platform {
namespace {

std::string systemReason(DWORD error)
{
    return std::system_category().message(int(error));
}

std::wstring randomSuffix()
{
    static const wchar_t chars[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 61);
    std::wstring s(6, L'x');
    for (auto& c : s)
        c = chars[pick(random)];
    return s;
}

}  // namespace

// The user's own folders (local application data) are the user's alone by
// their inherited rights; a folder made there keeps them.
void makePrivateFolder(const std::filesystem::path& folder)
{
    if (std::filesystem::exists(folder))
        return;
    std::filesystem::create_directories(folder);
}

// NTFS journals a folder's entries; MoveFileExW's write-through has put the
// rename on disk already.
void syncFolder(const std::filesystem::path&) {}

void writeDurably(int fd, const std::string& content)
{
    const auto fail = [fd](const std::string& why) {
        _close(fd);
        throw std::runtime_error(why);
    };
    if (_lseeki64(fd, 0, SEEK_SET) < 0)
        fail(std::strerror(errno));
    size_t done = 0;
    while (done < content.size()) {
        const std::int64_t n = writeFile(fd, content.data() + done, content.size() - done);
        if (n < 0)
            fail(std::strerror(errno));
        done += size_t(n);
    }
    if (truncateFile(fd, std::int64_t(content.size())) != 0)
        fail(std::strerror(errno));
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))))
        fail(systemReason(GetLastError()));
    if (_close(fd) != 0)
        throw std::runtime_error(std::strerror(errno));
}

KeptRights rightsToKeep(const std::filesystem::path& file)
{
    std::error_code ec;
    return {std::filesystem::exists(file, ec), {}};
}

void modeAsUmaskLeaves(int) {}

bool replaceDurably(const std::filesystem::path& file, const std::string& content, const Replacement& how)
{
    std::filesystem::path tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = file;
        tmp += std::filesystem::path(how.temporaryMark).native() + randomSuffix();
        const errno_t error = _wsopen_s(&fd, tmp.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                        _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (error != 0 && (error != EEXIST || attempt == 100))
            throw TemporaryNotMade(std::error_code(error, std::generic_category()));
    }
    try {
        if (how.prepare)
            how.prepare(fd);
    } catch (...) {
        _close(fd);
        _wunlink(tmp.c_str());
        throw;
    }
    try {
        writeDurably(fd, content);
    } catch (...) {
        _wunlink(tmp.c_str());
        throw;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (how.keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!MoveFileExW(tmp.c_str(), file.c_str(), flags)) {
        const DWORD error = GetLastError();
        _wunlink(tmp.c_str());
        if (how.keepExisting && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            return false;
        throw std::runtime_error(systemReason(error));
    }
    return true;
}

}  // namespace orvanta::platform
