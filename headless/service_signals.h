#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace orvanta::headless {

// SIGTERM, SIGINT and SIGHUP for a process that runs a Qt Core event loop:
// the handler only notes the signal and writes a byte to a pipe; the loop
// reads it and calls the callbacks. The stop is also visible at once through
// stopRequested(), so a job blocked in a call sees it at its next safe point
// even before the loop runs again. After the first stop signal the default
// action is back: a second one ends the process at once. Windows has no
// signals: Ctrl+C, Ctrl+Break, the console's close and the session's end
// ask for the stop (a close waits up to 4 s for it), and nothing reloads.
class ServiceSignals {
public:
    ServiceSignals(std::function<void()> onStop, std::function<void()> onReload);
    ~ServiceSignals();  // the previous handlers come back
    ServiceSignals(const ServiceSignals&) = delete;
    ServiceSignals& operator=(const ServiceSignals&) = delete;

    static bool stopRequested();
    // Asks for the stop as a stop signal does (the Windows service manager's
    // stop); nothing while no ServiceSignals is there.
    static void requestStop();

private:
    void drain();

    std::function<void()> onStop_, onReload_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvanta::headless
