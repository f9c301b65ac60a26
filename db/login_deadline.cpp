#include "db/login_deadline.h"

#include <algorithm>
#include <atomic>

#ifdef __linux__
#include <cstdlib>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#endif

namespace orvanta::db {
namespace {

std::atomic<int> lastShut{0};

// The process's open sockets, by descriptor and inode: a descriptor number
// reused for another socket is told apart by its inode.
std::vector<std::pair<int, unsigned long>> openSockets()
{
    std::vector<std::pair<int, unsigned long>> sockets;
#ifdef __linux__
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return sockets;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        struct stat st {};
        if (fstat(int(fd), &st) == 0 && S_ISSOCK(st.st_mode))
            sockets.emplace_back(int(fd), static_cast<unsigned long>(st.st_ino));
    }
    closedir(dir);
#endif
    return sockets;
}

}  // namespace

LoginDeadline::LoginDeadline(std::chrono::milliseconds after) : socketsBefore_(openSockets())
{
    thread_ = std::thread([this, after] {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, after, [this] { return finished_; }))
            expire();
    });
}

LoginDeadline::~LoginDeadline()
{
    stop();
}

bool LoginDeadline::stop()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    return fired_;
}

void LoginDeadline::expire()
{
    fired_ = true;
    int shut = 0;
#ifdef __linux__
    // Only stream sockets that are new since the connect began: the login's
    // own link. The connect is still blocked in it, so none is closed under
    // anybody's feet; shutdown only makes its reads and writes fail.
    for (const auto& socket : openSockets()) {
        if (std::find(socketsBefore_.begin(), socketsBefore_.end(), socket) != socketsBefore_.end())
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(socket.first, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM
            && shutdown(socket.first, SHUT_RDWR) == 0)
            ++shut;
    }
#endif
    lastShut = shut;
}

int LoginDeadline::socketsShutByLastExpiry()
{
    return lastShut;
}

}  // namespace orvanta::db
