#include "db/login_deadline.h"

#include <algorithm>
#include <atomic>

#include "platform/own_sockets.h"

namespace orvanta::db {
namespace {

std::atomic<int> lastShut{0};

}  // namespace

LoginDeadline::LoginDeadline(std::chrono::milliseconds after) : socketsBefore_(platform::openSockets())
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
    // Only stream sockets that are new since the connect began: the login's
    // own link. The connect is still blocked in it, so none is closed under
    // anybody's feet; shutdown only makes its reads and writes fail.
    for (const auto& socket : platform::openSockets()) {
        if (std::find(socketsBefore_.begin(), socketsBefore_.end(), socket) != socketsBefore_.end())
            continue;
        if (platform::shutStreamSocket(socket.first))
            ++shut;
    }
    lastShut = shut;
}

int LoginDeadline::socketsShutByLastExpiry()
{
    return lastShut;
}

}  // namespace orvanta::db
