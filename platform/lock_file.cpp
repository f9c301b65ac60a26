#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace orvanta::platform {
namespace {

// A folder of root's that other users cannot write: only root and the link's
// group (the package's /run/lock/orvanta) make and open files there.
bool sharedByTheLinksOnly(const std::string& folder)
{
    struct stat dir {};
    return ::stat(folder.c_str(), &dir) == 0 && dir.st_uid == 0 && !(dir.st_mode & S_IWOTH);
}

// Opens (or makes) the lock file, never through a symbolic link, never
// waiting (a planted FIFO). Read-only is enough for flock, and an existing
// file of another user in a sticky folder can only be opened without
// O_CREAT. In the links' own folder every link of the machine opens it; in
// any other only its maker may, since whoever can open it can hold it.
int openLockFile(const std::string& path, bool shared)
{
    const mode_t mode = shared ? 0644 : 0600;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd >= 0) {
            fchmod(fd, mode);  // whatever the umask
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Why a lock file may not be trusted (see LockFile::open), or nothing.
std::string untrustedBecause(int fd, bool shared)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return std::strerror(errno);
    if (!S_ISREG(file.st_mode))
        return "geen gewoon bestand";
    // A second name is another file's: holding it would lock (or re-mode) that file.
    if (file.st_nlink != 1)
        return "een bestand met meer dan één naam (een harde koppeling)";
    if (shared)
        return {};
    if (file.st_uid != ::geteuid())
        return "van een andere gebruiker (uid " + std::to_string(file.st_uid) + ")";
    if ((file.st_mode & 077) && ::fchmod(fd, 0600) != 0)
        return "door andere gebruikers te openen";
    return {};
}

}  // namespace

std::string lockFolder()
{
    if (const char* dir = std::getenv("ORVANTA_LOCK_DIR"); dir && *dir)
        return dir;
    std::error_code ec;
    if (std::filesystem::is_directory("/run/lock/orvanta", ec) && ::access("/run/lock/orvanta", W_OK | X_OK) == 0)
        return "/run/lock/orvanta";
    // Without the package's folder: the user's own, so no other user's file stands in the way.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && ::access(runtime, W_OK) == 0)
        return runtime;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : tmp.string();
}

LockFile::~LockFile()
{
    close();
}

bool LockFile::open(const std::string& path, std::string& why)
{
    close();
    const bool shared = sharedByTheLinksOnly(std::filesystem::path(path).parent_path().string());
    const int fd = openLockFile(path, shared);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    why = untrustedBecause(fd, shared);
    if (!why.empty()) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

bool LockFile::tryLock()
{
    return ::flock(int(handle_), LOCK_EX | LOCK_NB) == 0;
}

void LockFile::close()
{
    if (handle_ != -1)
        ::close(int(handle_));  // closing lets go of the flock
    handle_ = -1;
}

}  // namespace orvanta::platform
