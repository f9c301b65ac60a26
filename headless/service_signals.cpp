#include "headless/service_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace orvanta::headless {
namespace {

int writeEnd = -1;
volatile std::sig_atomic_t stopSeen = 0;

void setHandler(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // a blocking call in a job goes on; the job looks at its next safe point
    sigaction(sig, &sa, nullptr);
}

extern "C" void onSignal(int sig)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    char c = 'H';
    if (sig != SIGHUP) {
        c = 'T';
        stopSeen = 1;
        setHandler(SIGTERM, SIG_DFL);  // sigaction is async-signal-safe
        setHandler(SIGINT, SIG_DFL);
    }
    [[maybe_unused]] const ssize_t n = write(writeEnd, &c, 1);
    errno = saved;
}

}  // namespace

ServiceSignals::ServiceSignals(std::function<void()> onStop, std::function<void()> onReload)
    : onStop_(std::move(onStop)), onReload_(std::move(onReload))
{
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the signal pipe");
    // Set before the handlers, as a signal may arrive right after they are installed.
    writeEnd = fds_[1];
    stopSeen = 0;
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    setHandler(SIGTERM, onSignal);
    setHandler(SIGINT, onSignal);
    setHandler(SIGHUP, onSignal);
}

ServiceSignals::~ServiceSignals()
{
    // Handlers go first, so later signals no longer reach the pipe closed below.
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
    setHandler(SIGHUP, SIG_DFL);
    notifier_.reset();
    writeEnd = -1;
    close(fds_[0]);
    close(fds_[1]);
}

bool ServiceSignals::stopRequested()
{
    return stopSeen != 0;
}

void ServiceSignals::requestStop()
{
    if (writeEnd >= 0)
        onSignal(SIGTERM);
}

void ServiceSignals::drain()
{
    char buf[64];
    // Reads until the pipe is empty: "HT" runs onReload_, then onStop_.
    for (;;) {
        const ssize_t n = read(fds_[0], buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 'T' && onStop_)
                onStop_();
            else if (buf[i] == 'H' && onReload_)
                onReload_();
        }
    }
}

}  // namespace orvanta::headless
