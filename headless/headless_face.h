#pragma once

#include <QCoreApplication>

#include <functional>
#include <string>

#include "liveness/bounded_wait.h"
#include "platform/journal_stdout.h"
#include "shell/link_shell.h"

namespace orvanta::headless {

// The face of the headless service: every log line on standard output (with
// its journal priority under systemd); it has no error box, so the shell logs
// that text as an error line and nothing waits for a click.
class HeadlessFace : public shell::LinkFace {
public:
    HeadlessFace(platform::JournalStdout out, std::function<bool()> stop) : out_(out), stop_(std::move(stop)) {}

    // After every job run.
    std::function<void(const shell::JobOutcome&)> onJobEnded;

    void showLine(const std::string& line, bool error) override { out_.write(line, error); }
    void showWarningLine(const std::string& line) override { out_.write(line, 4); }
    // A job's safe point: progress for the watchdog, and the loop's pending events.
    void atSafePoint() override
    {
        liveness::beat();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    bool stopRequested() const override { return stop_ && stop_(); }
    void jobEnded(const shell::JobOutcome& outcome) override
    {
        if (onJobEnded)
            onJobEnded(outcome);
    }

private:
    platform::JournalStdout out_;
    std::function<bool()> stop_;
};

}  // namespace orvanta::headless
