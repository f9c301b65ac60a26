#include "liveness/bounded_wait.h"

#include <atomic>

namespace orvanta::liveness {
namespace {

// Written by the thread that runs the jobs, read by the watchdog's thread.
std::atomic<Clock::rep> lastBeat{Clock::now().time_since_epoch().count()};
std::atomic<Clock::rep> waitDeadline{0};  // 0: in no wait

Clock::rep ticks(Clock::time_point t)
{
    return t.time_since_epoch().count();
}

}  // namespace

BoundedWait::BoundedWait(Clock::duration bound) : previousDeadline_(waitDeadline.load())
{
    const auto now = Clock::now();
    lastBeat = ticks(now);
    waitDeadline = ticks(now + bound);
}

BoundedWait::~BoundedWait()
{
    waitDeadline = previousDeadline_;
    lastBeat = ticks(Clock::now());
}

void beat()
{
    lastBeat = ticks(Clock::now());
}

bool alive(Clock::duration interval, Clock::time_point now)
{
    if (ticks(now) - lastBeat.load() < interval.count())
        return true;
    const Clock::rep deadline = waitDeadline.load();
    return deadline != 0 && ticks(now) < deadline;
}

}  // namespace orvanta::liveness
