#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace orvanta::headless::windows_service {

// `orvanta-tool serve` started by the Windows service manager. connect()
// starts the control dispatcher on a thread of its own and waits (bounded)
// until the manager has called the service in; from then on the lines the
// program writes on standard output and error go to the Windows event log
// when they are errors or warnings (information stays in the day's file).
// Started any other way (a console) it returns false and changes nothing.
bool connect();
bool connected();
std::wstring serviceName();  // the name the manager started it as; empty outside it

// The manager's stop or the system's shutdown reaches the link as a console's
// Ctrl+C does (ServiceSignals::requestStop).

// What the manager shows: running, or stopping (until the stop bound, after
// which the process ends itself), and at the end stopped with the exit code.
void running();
void stopping();
void stopped(int exitCode);

// The longest a stop may take: a job in hand ends at its next safe point
// well within it; past it the process ends without waiting further.
inline constexpr std::chrono::seconds kStopBound{420};

// connect(), then run, then stopped() with what run returned: the whole of
// `serve` on Windows, under the service manager or from a console.
int serve(const std::function<int()>& run);

// One entry in the event log under the service's name (error, warning or
// information); outside the service manager it does nothing.
enum class EventType { error, warning, information };
void reportEvent(EventType type, const std::string& text);

}  // namespace orvanta::headless::windows_service
