#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvanta::db {

// Ends a login that the driver does not end itself. MariaDB Connector/ODBC
// ignores the login time-out against a server that accepts and never
// answers; once `after` has passed, the stream sockets opened since this
// object was made are shut down, so the driver's blocked read returns and
// the connect fails. Nothing is left running: the thread ends with the object.
class LoginDeadline {
public:
    explicit LoginDeadline(std::chrono::milliseconds after);
    ~LoginDeadline();
    LoginDeadline(const LoginDeadline&) = delete;
    LoginDeadline& operator=(const LoginDeadline&) = delete;

    // The deadline passed while the connect was still under way.
    bool fired() const { return fired_; }

private:
    void expire();

    std::vector<std::pair<int, unsigned long>> socketsBefore_;  // descriptor, inode
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace orvanta::db
