#pragma once

#include <functional>

#include "jobs/job_host.h"

namespace orvanta::jobs {

// Says in the log, once per run, that another link holds the database lock
// this run waits for (see db::WriteLock); the run goes on when it has it.
class WaitNotice {
public:
    explicit WaitNotice(jobs::JobHost& host) : host_(host) {}

    std::function<void()> callback()
    {
        return [this] {
            if (!said_)
                host_.log("Wacht op een andere koppeling die in dezelfde database schrijft");
            said_ = true;
        };
    }

private:
    jobs::JobHost& host_;
    bool said_ = false;
};

}  // namespace orvanta::jobs
