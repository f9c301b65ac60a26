#pragma once

#include <QCoreApplication>

#include <functional>
#include <string>

#include "liveness/bounded_wait.h"
#include "platform/journal_stdout.h"
#include "shell/link_shell.h"

namespace orvanta::headless {

// The face of the headless service: every log line on standard output (with
// its journal priority under systemd); what the window shows in its error box
// is an error line, so nothing waits for a click.
class HeadlessFace : public shell::LinkFace {
public:
    HeadlessFace(platform::JournalStdout out, std::function<bool()> stop) : out_(out), stop_(std::move(stop)) {}

    // The error box's text goes to the log as an error line (set once the shell exists).
    std::function<void(const std::string&)> errorLine;
    // After every job run.
    std::function<void(const shell::JobOutcome&)> onJobEnded;

    void showLine(const std::string& line, bool error) override { out_.write(line, error); }
    void showWarningLine(const std::string& line) override { out_.write(line, 4); }
    void showError(const std::string& message) override
    {
        if (errorLine)
            errorLine(message);
    }
    // A job's safe point: progress for the watchdog, and the loop's pending events.
    void letMessagesThrough() override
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
