#include "headless/systemd_notify.h"

#include <systemd/sd-daemon.h>

namespace orvanta::headless::systemd {
namespace {

// The environment is kept (unset_environment 0): the process notifies for its whole life.
bool notify(const std::string& state)
{
    return sd_notify(0, state.c_str()) > 0;
}

}  // namespace

bool ready()
{
    return notify("READY=1");
}

bool status(const std::string& text)
{
    // The message is newline-separated assignments: a newline in the text
    // would let it say something else (READY=1, STOPPING=1).
    std::string line;
    for (char c : text)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    return notify("STATUS=" + line);
}

bool watchdog()
{
    return notify("WATCHDOG=1");
}

bool stopping()
{
    return notify("STOPPING=1");
}

std::optional<std::chrono::microseconds> watchdogInterval()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        return std::chrono::microseconds(usec);
    return std::nullopt;
}

int underServiceManager(const std::function<int()>& run)
{
    return run();
}

}  // namespace orvanta::headless::systemd
