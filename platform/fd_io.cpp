#include "platform/fd_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvanta::platform {

int openFile(const std::filesystem::path& file, OpenFor what, int mode)
{
    switch (what) {
    case OpenFor::Reading: return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    case OpenFor::Writing: return ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    case OpenFor::Appending: return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode_t(mode));
    }
    errno = EINVAL;
    return -1;
}

std::int64_t readFile(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

std::int64_t writeFile(int fd, const void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::write(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

int closeFile(int fd)
{
    return ::close(fd);
}

int truncateFile(int fd, std::int64_t size)
{
    return ::ftruncate(fd, off_t(size));
}

std::optional<std::int64_t> fileSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return std::int64_t(st.st_size);
}

std::optional<FileIdentity> identityOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::optional<FileIdentity> identityAt(const std::filesystem::path& file)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

long processId()
{
    return long(::getpid());
}

bool processGone(long pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace orvanta::platform
