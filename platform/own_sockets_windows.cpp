#include "platform/own_sockets.h"

// Winsock before the rest of Windows.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace orvanta::platform {
namespace {

// Winsock counts its users: held while the handles are asked.
struct Winsock {
    bool ready = false;
    Winsock()
    {
        WSADATA data{};
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock()
    {
        if (ready)
            WSACleanup();
    }
};

}  // namespace

std::vector<OwnSocket> openSockets()
{
    std::vector<OwnSocket> sockets;
    const Winsock winsock;
    if (!winsock.ready)
        return sockets;
    // Kernel handles are multiples of four; a driver's few sockets are among
    // the first ones the process opens.
    for (std::intptr_t value = 4; value < 16384; value += 4) {
        const auto h = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(h, &flags))
            continue;
        int type = 0;
        int length = sizeof type;
        const auto s = SOCKET(value);
        if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0)
            continue;
        sockaddr_storage local{};
        int size = sizeof local;
        std::uint64_t port = 0;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            port = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        sockets.emplace_back(value, port);
    }
    return sockets;
}

bool shutStreamSocket(std::intptr_t handle)
{
    const Winsock winsock;
    int type = 0;
    int length = sizeof type;
    const auto s = SOCKET(handle);
    return winsock.ready && getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0
        && type == SOCK_STREAM && shutdown(s, SD_BOTH) == 0;
}

}  // namespace orvanta::platform
