#pragma once

#include <iostream>

#include "config/event_log.h"
#include "config/job_host.h"
#include "config/journal_stdout.h"

namespace orvanta::tool {

// Hosts a job on the command line: log lines on stdout in the event-log
// form, the error box's text on stderr.
class ConsoleHost : public config::JobHost {
public:
    bool errorShown = false;

    void log(const std::string& message) override
    {
        std::cout << config::logLine(now(), message) << std::endl;
    }
    void letMessagesThrough() override {}
    void showError(const std::string& message) override
    {
        errorShown = true;
        config::stderrLine(message);
    }
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace orvanta::tool
