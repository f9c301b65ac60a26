#pragma once

#include <exception>

namespace orvanta::jobs {

// Ends a job quietly: whoever runs the job (the schedule, a command) stops it
// without handing it to the error hook, so nothing more is said.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace orvanta::jobs

