#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "headless/systemd_notify.h"
#include "liveness/bounded_wait.h"

namespace orvanta::headless {

// The systemd watchdog's keep-alives, from a thread of their own: a job blocked
// in a wait that ends by itself (a service call, a login, a statement) keeps
// the service alive however long the wait takes. They stop once the process
// has shown no progress for a whole interval outside such a wait (stuck past
// a wait's bound, or spinning), and systemd ends it.
class WatchdogKeepAlive {
public:
    explicit WatchdogKeepAlive(std::chrono::microseconds interval)
        : thread_([interval](std::stop_token stop) {
              std::mutex m;
              std::condition_variable_any wake;
              std::unique_lock lock(m);
              while (!stop.stop_requested()) {
                  if (liveness::alive(interval))
                      systemd::watchdog();
                  wake.wait_for(lock, stop, interval / 2, [] { return false; });
              }
          })
    {}

private:
    std::jthread thread_;  // stopped and joined on destruction
};

}  // namespace orvanta::headless
