#pragma once

#include <iostream>

#include "eventlog/log_line.h"
#include "jobs/job_host.h"
#include "platform/journal_stdout.h"

namespace orvanta::tool {

// Hosts a job on the command line: log lines on stdout in the event-log
// form, the error box's text on stderr.
class ConsoleHost : public jobs::JobHost {
public:
    bool errorShown = false;

    void log(const std::string& message) override { std::cout << eventlog::logLine(now(), message) << std::endl; }
    void letMessagesThrough() override {}
    void showError(const std::string& message) override
    {
        errorShown = true;
        platform::stderrLine(message);
    }
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace orvanta::tool
