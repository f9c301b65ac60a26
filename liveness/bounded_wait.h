#pragma once

#include <chrono>

namespace orvanta::liveness {

using Clock = std::chrono::steady_clock;

// Marks the calling thread as inside a wait on a peer (a service call, a
// login, a statement) that ends by itself within `bound`: a watchdog keeps
// reporting the process alive until then, however long the wait takes.
// Waits nest; the innermost one's bound counts.
class BoundedWait {
public:
    explicit BoundedWait(Clock::duration bound);
    ~BoundedWait();
    BoundedWait(const BoundedWait&) = delete;
    BoundedWait& operator=(const BoundedWait&) = delete;

private:
    Clock::rep previousDeadline_;
};

// Progress: the event loop turned, a job reached a safe point.
void beat();

// True while the process has shown progress within `interval`, or is in a
// bounded wait whose bound has not passed. Safe from any thread.
bool alive(Clock::duration interval, Clock::time_point now = Clock::now());

}  // namespace orvanta::liveness
