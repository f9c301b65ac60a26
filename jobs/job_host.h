#pragma once

#include <chrono>
#include <string>

namespace orvanta::jobs {

// What a running job needs from whatever hosts it (the link's shell, a command
// of orvanta-tool, tests).
class JobHost {
public:
    virtual ~JobHost() = default;
    virtual void log(const std::string& message) = 0;        // one event-log line
    virtual void letMessagesThrough() = 0;                   // the face handles pending events
    virtual void showError(const std::string& message) = 0;  // the intake cycle's one error box
    virtual std::chrono::system_clock::time_point now() const = 0;
    // The host is shutting down: a job ends at its next safe point (before
    // the next trip, between rows) with the work in hand done.
    virtual bool shouldStop() const { return false; }
};

}  // namespace orvanta::jobs
