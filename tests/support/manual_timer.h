#pragma once

#include "schedule/job_timer.h"

namespace orvanta::test {

// A timer that ticks only when the test says so: virtual time.
class ManualTimer : public schedule::JobTimer {
public:
    void start() override
    {
        active_ = true;
        ++starts;
    }
    void stop() override { active_ = false; }
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }
    bool isActive() const override { return active_; }
    // A tick as the event loop would deliver it: only while running.
    void fire()
    {
        if (active_ && onTimeout)
            onTimeout();
    }
    int starts = 0;

private:
    bool active_ = false;
    int interval_ = 0;
};

}  // namespace orvanta::test
