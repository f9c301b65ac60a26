#pragma once

#include <functional>
#include <string>

#include "jobs/job_host.h"

namespace orvanta::jobs {

// Says in the log, once per run, that another link holds the database lock
// this run waits for (see db::WriteLock; the run goes on when it has it), and
// once that the machine's lock file cannot be used (the run goes on under
// the database's own lock).
class WaitNotice {
public:
    explicit WaitNotice(jobs::JobHost& host) : host_(host) {}

    std::function<void(const std::string&)> callback()
    {
        return [this](const std::string& why) {
            bool& said = why.empty() ? saidWait_ : saidMachine_;
            if (!said)
                host_.log(why.empty() ? std::string("Wacht op een andere koppeling die in dezelfde database schrijft")
                                      : why);
            said = true;
        };
    }

private:
    jobs::JobHost& host_;
    bool saidWait_ = false;
    bool saidMachine_ = false;
};

}  // namespace orvanta::jobs
