#include "platform/own_sockets.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace orvanta::platform {

std::vector<OwnSocket> openSockets()
{
    std::vector<OwnSocket> sockets;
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
            sockets.emplace_back(std::intptr_t(fd), std::uint64_t(st.st_ino));
    }
    closedir(dir);
#endif
    return sockets;
}

bool shutStreamSocket(std::intptr_t handle)
{
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(int(handle), SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM
        && shutdown(int(handle), SHUT_RDWR) == 0;
}

}  // namespace orvanta::platform
