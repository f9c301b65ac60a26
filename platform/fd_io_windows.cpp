#include "platform/fd_io.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace orvanta::platform {

int openFile(const std::filesystem::path& file, OpenFor what, int mode)
{
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (what) {
    case OpenFor::Reading: flags |= _O_RDONLY; break;
    case OpenFor::Writing: flags |= _O_WRONLY; break;
    case OpenFor::Appending: flags |= _O_WRONLY | _O_APPEND | _O_CREAT; break;
    }
    // Windows has no group or other rights in a mode: the owner's write bit
    // alone says whether the file is read-only.
    const int rights = _S_IREAD | ((mode & 0200) ? _S_IWRITE : 0);
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, file.c_str(), flags, _SH_DENYNO, rights);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd;
}

std::int64_t readFile(int fd, void* buffer, std::size_t size)
{
    return _read(fd, buffer, unsigned(size > INT_MAX ? INT_MAX : size));
}

std::int64_t writeFile(int fd, const void* buffer, std::size_t size)
{
    return _write(fd, buffer, unsigned(size > INT_MAX ? INT_MAX : size));
}

int closeFile(int fd)
{
    return _close(fd);
}

int truncateFile(int fd, std::int64_t size)
{
    const errno_t error = _chsize_s(fd, size);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

std::optional<std::int64_t> fileSize(int fd)
{
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0)
        return std::nullopt;
    return std::int64_t(st.st_size);
}

namespace {

std::optional<FileIdentity> identityOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identityOf(int fd)
{
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return identityOfHandle(h);
}

std::optional<FileIdentity> identityAt(const std::filesystem::path& file)
{
    // The reparse point itself, not where it leads.
    const HANDLE h = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    auto identity = identityOfHandle(h);
    CloseHandle(h);
    return identity;
}

long processId()
{
    return long(GetCurrentProcessId());
}

bool processGone(long pid)
{
    const HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h)
        return GetLastError() == ERROR_INVALID_PARAMETER;  // no process of that id
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

}  // namespace orvanta::platform
