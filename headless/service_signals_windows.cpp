#include "headless/service_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanta::headless {
namespace {

std::atomic<bool> stopSeen{false};
std::atomic<bool> gone{true};     // no ServiceSignals, or it has gone: a close need not wait
QObject* receiver = nullptr;      // lives in the loop's thread; the stop is posted to it
std::function<void()>* stopCall = nullptr;

void postStop()
{
    if (stopSeen.exchange(true) || !receiver)
        return;
    QMetaObject::invokeMethod(
        receiver, [] {
            if (stopCall && *stopCall)
                (*stopCall)();
        },
        Qt::QueuedConnection);
}

// Runs on a thread of its own that the system starts.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (stopSeen)
        return FALSE;  // the second one: the default handler ends the process
    postStop();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the stop its time, at most
        // a little less than the 5 s the system allows.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (!gone && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return TRUE;
}

}  // namespace

ServiceSignals::ServiceSignals(std::function<void()> onStop, std::function<void()> onReload)
    : onStop_(std::move(onStop)), onReload_(std::move(onReload))
{
    stopSeen = false;
    gone = false;
    receiver = new QObject;
    stopCall = &onStop_;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ServiceSignals::~ServiceSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    stopCall = nullptr;
    delete receiver;
    receiver = nullptr;
    gone = true;
}

bool ServiceSignals::stopRequested()
{
    return stopSeen;
}

void ServiceSignals::requestStop()
{
    postStop();
}

void ServiceSignals::drain() {}

}  // namespace orvanta::headless
