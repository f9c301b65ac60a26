// On Windows the service manager hears what systemd hears elsewhere: running
// once start-up is done, stopping when the stop begins. It has no status line
// and no watchdog.
#include "headless/systemd_notify.h"

#include "headless/windows_service.h"

namespace orvanta::headless::systemd {

bool ready()
{
    // Start-up done: connected to the manager now unless `serve` did so at its start.
    windows_service::connect();
    windows_service::running();
    return windows_service::connected();
}

bool status(const std::string&)
{
    return false;
}

bool watchdog()
{
    return false;
}

bool stopping()
{
    windows_service::stopping();
    return windows_service::connected();
}

std::optional<std::chrono::microseconds> watchdogInterval()
{
    return std::nullopt;
}

int underServiceManager(const std::function<int()>& run)
{
    return windows_service::serve(run);
}

}  // namespace orvanta::headless::systemd
