#pragma once

#include <exception>

namespace orvanta::jobs {

// Ends a job quietly: the schedule, which runs every job, stops it without
// handing it to the error hook, so nothing more is said (the shell counts the
// run as abandoned).
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace orvanta::jobs
