#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace orvanta::platform {

void makePrivateFolder(const std::filesystem::path& folder)
{
    if (std::filesystem::exists(folder))
        return;
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
}

void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void writeDurably(int fd, const std::string& content)
{
    // The error comes in by value because close may change errno.
    const auto fail = [fd](int error) {
        ::close(fd);
        throw std::runtime_error(std::strerror(error));
    };
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        done += size_t(n);
    }
    // Cuts off the tail of longer earlier content before the flush.
    if (::ftruncate(fd, off_t(content.size())) != 0 || ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0)
        throw std::runtime_error(std::strerror(errno));
}

KeptRights rightsToKeep(const std::filesystem::path& file)
{
    struct stat old {};
    KeptRights kept;
    kept.existed = ::stat(file.c_str(), &old) == 0;
    kept.prepare = [old, exists = kept.existed](int fd) {
        mode_t mode = old.st_mode & 07777;
        if (exists) {
            // Before the mode, since a change of owner clears set-id bits.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0)
                (void)!::fchown(fd, uid_t(-1), old.st_gid);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0)
            throw std::runtime_error(std::strerror(errno));
    };
    return kept;
}

void modeAsUmaskLeaves(int fd)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

bool replaceDurably(const std::filesystem::path& file, const std::string& content, const Replacement& how)
{
    const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::string tmp = file.string() + how.temporaryMark + "XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        throw TemporaryNotMade(std::error_code(errno, std::generic_category()));
    try {
        if (how.prepare)
            how.prepare(fd);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    // A separate try, as writeDurably has already closed fd and the handler above would close it
    // twice.
    try {
        writeDurably(fd, content);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // link fails with EEXIST when the name is taken, so no separate existence check can be
    // overtaken; rename replaces atomically.
    const int placed = how.keepExisting ? ::link(tmp.c_str(), file.c_str()) : ::rename(tmp.c_str(), file.c_str());
    const int error = errno;
    if (placed != 0 || how.keepExisting)
        ::unlink(tmp.c_str());
    if (placed != 0) {
        if (how.keepExisting && error == EEXIST)
            return false;
        throw std::runtime_error(std::strerror(error));
    }
    syncFolder(folder);
    return true;
}

}  // namespace orvanta::platform
