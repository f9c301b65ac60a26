#include "tests/support/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanta::test {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one side, to be written to the other once they are due.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

void noDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(int targetPort, std::chrono::microseconds latency)
    : targetPort_(targetPort), latency_(latency.count())
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0
        || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the relay");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TcpRelay::~TcpRelay()
{
    ::close(stopPipe_[1]);  // every loop polls the read end: they all end
    acceptor_.join();
    std::vector<std::thread> pipes;
    {
        std::lock_guard lock(mutex_);
        pipes.swap(pipes_);
    }
    for (std::thread& t : pipes)
        t.join();
    ::close(stopPipe_[0]);
    ::close(listener_);
}

void TcpRelay::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(targetPort_));
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        noDelay(client);
        noDelay(server);
        ++connections_;
        std::lock_guard lock(mutex_);
        pipes_.emplace_back([this, client, server] { relay(client, server); });
    }
}

void TcpRelay::relay(int client, int server)
{
    // The latency as set, not rounded up by the kernel's timer slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // [0]: client to server, [1]: server to client.
    const int from[2] = {client, server}, to[2] = {server, client};
    std::deque<Chunk> queued[2];
    bool open[2] = {true, true};
    bool clientSpoke = false;
    char buffer[65536];
    for (;;) {
        const auto now = Clock::now();
        std::optional<Clock::duration> timeout;
        for (int d = 0; d < 2; ++d) {
            while (!queued[d].empty() && queued[d].front().due <= now) {
                if (!writeAll(to[d], queued[d].front().bytes))
                    open[0] = open[1] = false;
                queued[d].pop_front();
            }
            if (!queued[d].empty()) {
                const Clock::duration wait = queued[d].front().due - now;
                timeout = timeout ? std::min(*timeout, wait) : wait;
            }
            if (!open[d] && queued[d].empty())
                ::shutdown(to[d], SHUT_WR);
        }
        if (!open[0] && !open[1] && queued[0].empty() && queued[1].empty())
            break;
        pollfd fds[3] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? server : -1, POLLIN, 0},
                         {stopPipe_[0], POLLIN, 0}};
        timespec ts{};
        if (timeout) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*timeout).count();
            ts = {time_t(ns / 1000000000), long(ns % 1000000000)};
        }
        if (::ppoll(fds, 3, timeout ? &ts : nullptr, nullptr) < 0)
            continue;
        if (fds[2].revents)
            break;
        for (int d = 0; d < 2; ++d) {
            if (!(fds[d].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(from[d], buffer, sizeof buffer, 0);
            if (n <= 0) {
                open[d] = false;
                continue;
            }
            if (d == 0)
                clientSpoke = true;
            else if (clientSpoke) {
                ++roundTrips_;
                clientSpoke = false;
            }
            const auto half = std::chrono::microseconds(latency_.load() / 2);
            queued[d].push_back({Clock::now() + half, std::string(buffer, std::size_t(n))});
        }
    }
    ::close(client);
    ::close(server);
}

}  // namespace orvanta::test
