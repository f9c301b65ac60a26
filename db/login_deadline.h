#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/own_sockets.h"

namespace orvanta::db {

// Ends a login that the driver does not end itself. MariaDB Connector/ODBC
// ignores the login time-out against a server that accepts and never
// answers; once `after` has passed, the stream sockets opened since this
// object was made are shut down, so the driver's blocked read returns and
// the connect fails. Nothing is left running: the thread ends with stop().
//
// Whose sockets: every stream socket of the process that is new since the
// connect began, whichever thread opened it; the process's socket table does
// not say which thread made a socket. That is safe because, while a connect
// is under way, no other thread of the link opens a stream socket: jobs run
// one at a time on one thread (the connect's own), the watchdog thread only
// sends datagrams to systemd, and this deadline's thread opens nothing. A
// thread that opens stream sockets during a connect must not be added.
class LoginDeadline {
public:
    explicit LoginDeadline(std::chrono::milliseconds after);
    ~LoginDeadline();
    LoginDeadline(const LoginDeadline&) = delete;
    LoginDeadline& operator=(const LoginDeadline&) = delete;

    // Stops the deadline (its thread has ended when this returns) and says
    // whether it passed while the connect was still under way. Read only
    // after stopping: a deadline that fired at the very moment a login
    // succeeded has shut that login's socket, and the login is not kept.
    bool stop();

    // How many stream sockets the last deadline to pass shut down: one, the
    // login's own, while the rule above holds (its test counts on it).
    static int socketsShutByLastExpiry();

private:
    void expire();

    std::vector<platform::OwnSocket> socketsBefore_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace orvanta::db
