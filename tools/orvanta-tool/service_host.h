#pragma once

#include <QCoreApplication>

#include <functional>
#include <optional>
#include <string>

#include "config/daily_log_file.h"
#include "config/event_log.h"
#include "config/job_host.h"
#include "config/journal_stdout.h"
#include "liveness/bounded_wait.h"

namespace orvanta::tool {

// Hosts the jobs of the headless service: every log line on standard output
// (with its journal priority under systemd) and in the day's log file; what
// the window shows in its error box is an error line, so nothing waits for a
// click. It also counts what a job did, for the status line.
class ServiceHost : public config::JobHost {
public:
    ServiceHost(config::JournalStdout out, config::DailyLogFile* file, std::function<bool()> stop)
        : out_(out), file_(file), stop_(std::move(stop))
    {
    }

    void log(const std::string& message) override
    {
        write(message, false);
        // The writers' "Ritopdracht (status N) geboekt met ..." / "... geannuleerd met ...".
        if (message.starts_with("Ritopdracht (status ")) {
            if (message.find(") geboekt met ") != std::string::npos)
                ++booked;
            else if (message.find(") geannuleerd met ") != std::string::npos)
                ++cancelled;
        }
    }
    void logError(const std::string& message)
    {
        write(message, true);
        error = message;
    }
    // A job's safe point: progress for the watchdog, and the loop's pending events.
    void letMessagesThrough() override
    {
        liveness::beat();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void showError(const std::string& message) override { logError(message); }
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    bool shouldStop() const override { return stop_ && stop_(); }

    // What the running job did so far.
    void startCounting()
    {
        booked = cancelled = accepted = 0;
        error.reset();
    }
    int booked = 0, cancelled = 0, accepted = 0;
    std::optional<std::string> error;

private:
    void write(const std::string& message, bool isError)
    {
        const std::string line = config::logLine(now(), message);
        out_.write(line, isError);
        if (file_)
            file_->append(line);
    }

    config::JournalStdout out_;
    config::DailyLogFile* file_;
    std::function<bool()> stop_;
};

}  // namespace orvanta::tool
