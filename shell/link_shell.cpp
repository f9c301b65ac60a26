#include "shell/link_shell.h"

#include "eventlog/log_line.h"
#include "feedback/feedback_job.h"
#include "intake/intake_cycle.h"
#include "service/soap_client.h"

namespace orvanta::shell {

LinkShell::LinkShell(const config::SettingsRecord& settings, LinkFace& face, ShellOptions options)
    : settings_(settings), face_(face), options_(std::move(options)), connections_(settings, *this),
      schedule_(settings, options_.schedule)
{
    if (!options_.makeClient)
        options_.makeClient = [] { return service::GetWebServiceSoap(); };
    if (options_.logFolder)
        logFile_.emplace(*options_.logFolder, options_.clock);
    health_.settingsFile = options_.settingsFile;
    health_.started = now();

    schedule_.intake = [this] { runJob(schedule::Job::Intake); };
    schedule_.statusFeedback = [this] { runJob(schedule::Job::StatusFeedback); };
    schedule_.invoiceFeedback = [this] { runJob(schedule::Job::InvoiceFeedback); };
    schedule_.errorHook = [this](const std::exception& e) { logError(e.what()); };
    schedule_.jobStarted = [this](schedule::Job job) {
        running_ = JobOutcome{};
        running_.job = job;
        running_.started = now();
    };
    schedule_.jobEnded = [this](schedule::Job job, const std::string* error) { jobEnded(job, error); };
}

void LinkShell::showError(const std::string& message)
{
    running_.error = message;
    face_.showError(message);
}

void LinkShell::logWarning(const std::string& message)
{
    const std::string line = eventlog::logLine(now(), message);
    if (logFile_)
        logFile_->append(line);
    face_.showWarningLine(line);
}

void LinkShell::write(const std::string& message, bool error)
{
    const std::string line = eventlog::logLine(now(), message);
    if (logFile_)
        logFile_->append(line);
    face_.showLine(line, error);
}

void LinkShell::runJob(schedule::Job job)
{
    // A stop that arrived while the job was being picked starts no job.
    if (shouldStop())
        return;
    running_.ran = true;
    switch (job) {
    case schedule::Job::Intake:
        running_.intake = intake::IntakeCycle(settings_, *this, connections_, options_.makeClient).run();
        if (running_.error.empty())
            running_.error = running_.intake.failure;
        break;
    case schedule::Job::StatusFeedback:
        running_.feedback = feedback::FeedbackJob(settings_, *this, connections_, options_.makeClient)
                                .run(feedback::FeedbackKind::Status);
        break;
    case schedule::Job::InvoiceFeedback:
        running_.feedback = feedback::FeedbackJob(settings_, *this, connections_, options_.makeClient)
                                .run(feedback::FeedbackKind::Invoice);
        break;
    }
}

void LinkShell::jobEnded(schedule::Job job, const std::string* error)
{
    running_.job = job;
    running_.ended = now();
    if (error)
        running_.error = *error;
    // A feedback run that reported rows says so in the day's file, so that it
    // shows that feedback works; the face's lines stay as they always were.
    if (job != schedule::Job::Intake && !running_.failed() && running_.feedback.reported > 0 && logFile_)
        logFile_->append(eventlog::logLine(running_.ended, outcomeText(running_)));
    last_ = running_;
    if (running_.ran || running_.failed()) {
        health_.intervalMinutes = schedule::intakeIntervalMinutes(settings_.text("xInterval"), schedule_.minuteMs());
        health_.record(running_);
        if (options_.healthFile) {
            try {
                health_.writeTo(*options_.healthFile);
            } catch (const std::exception& e) {
                logError("Gezondheid niet bewaard: " + std::string(e.what()));
            }
        }
    }
    face_.jobEnded(running_);
}

}  // namespace orvanta::shell
