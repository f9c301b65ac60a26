#pragma once

#include <functional>

#include "config/job_host.h"

namespace orvanta::intake {

// Says in the log, once per run, that another link holds the database lock
// this run waits for (see db::WriteLock); the run goes on when it has it.
class WaitNotice {
public:
    explicit WaitNotice(config::JobHost& host) : host_(host) {}

    std::function<void()> callback()
    {
        return [this] {
            if (!said_)
                host_.log("Wacht op een andere koppeling die in dezelfde database schrijft");
            said_ = true;
        };
    }

private:
    config::JobHost& host_;
    bool said_ = false;
};

}  // namespace orvanta::intake
