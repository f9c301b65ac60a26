#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace orvanta::headless {

// Tells the service manager how the service is doing (sd_notify). Outside
// systemd (no NOTIFY_SOCKET) every call does nothing and returns false.
namespace systemd {

bool ready();                          // start-up is done (Type=notify)
bool status(const std::string& text);  // one line shown by `systemctl status`
bool watchdog();                       // still alive: to be sent well within the watchdog interval
bool stopping();                       // shutting down on purpose

// Runs the service's whole life: on Windows inside the service manager's
// control when it started the process, so that it hears the exit code
// (a refusal's 2 too); elsewhere `run` as it is (systemd sees the exit).
int underServiceManager(const std::function<int()>& run);

// The interval WatchdogSec= asks for when it is meant for this process;
// keep-alives are due at half of it.
std::optional<std::chrono::microseconds> watchdogInterval();

}  // namespace systemd
}  // namespace orvanta::headless
