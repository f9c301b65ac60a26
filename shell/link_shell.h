#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/settings_record.h"
#include "eventlog/daily_log_file.h"
#include "jobs/client_factory.h"
#include "jobs/database_connections.h"
#include "jobs/job_host.h"
#include "platform/clock.h"
#include "schedule/job_schedule.h"
#include "shell/health_state.h"
#include "shell/job_outcome.h"

namespace orvanta::shell {

// What a face (the window, the headless service) gives the shell: how a line,
// an error and a stop request reach a person.
class LinkFace {
public:
    virtual ~LinkFace() = default;
    // One finished log line ("dd-mm-yyyy hh:nn:ss - ..."); `error` for what went wrong.
    virtual void showLine(const std::string& line, bool error) = 0;
    // A line that warns (a face with priorities marks it so).
    virtual void showWarningLine(const std::string& line) { showLine(line, false); }
    // The intake's one error that a person must see (the window's error box).
    virtual void showError(const std::string& message) = 0;
    // A job's safe point: the face handles what is pending (events, keep-alives).
    virtual void letMessagesThrough() = 0;
    // The face is shutting down: no job starts, a running one ends at its next safe point.
    virtual bool stopRequested() const { return false; }
    // After every job run the schedule let start, once the health state is written.
    virtual void jobEnded(const JobOutcome&) {}
};

struct ShellOptions {
    schedule::ScheduleOptions schedule;
    jobs::ClientFactory makeClient;  // empty: the built-in service
    platform::Clock clock = platform::systemClock();
    std::optional<std::filesystem::path> logFolder;   // the daily log file's folder; none: no file
    std::optional<std::filesystem::path> healthFile;  // where the health state is kept; none: not kept
    std::string settingsFile;                         // named in the health state
};

// The link under either face: the connections, the schedule and the three
// jobs wired to it, the error hook, the log (the face's line and the day's
// file) and what the last runs did, kept as the health state.
class LinkShell : public jobs::JobHost {
public:
    LinkShell(const config::SettingsRecord& settings, LinkFace& face, ShellOptions options);
    LinkShell(const LinkShell&) = delete;
    LinkShell& operator=(const LinkShell&) = delete;

    // JobHost, also for the face's own lines.
    void log(const std::string& message) override { write(message, false); }
    void logError(const std::string& message) { write(message, true); }
    // A warning line, in the day's file and on the face.
    void logWarning(const std::string& message);
    void letMessagesThrough() override { face_.letMessagesThrough(); }
    void showError(const std::string& message) override;
    std::chrono::system_clock::time_point now() const override { return options_.clock(); }
    bool shouldStop() const override { return face_.stopRequested(); }

    jobs::DatabaseConnections& connections() { return connections_; }
    schedule::JobSchedule& schedule() { return schedule_; }
    const HealthState& health() const { return health_; }
    const std::optional<JobOutcome>& lastOutcome() const { return last_; }

private:
    void write(const std::string& message, bool error);
    void runJob(schedule::Job job);
    void jobEnded(schedule::Job job, const std::string* error);

    const config::SettingsRecord& settings_;
    LinkFace& face_;
    ShellOptions options_;
    std::optional<eventlog::DailyLogFile> logFile_;
    jobs::DatabaseConnections connections_;
    schedule::JobSchedule schedule_;
    JobOutcome running_;
    std::optional<JobOutcome> last_;
    HealthState health_;
};

}  // namespace orvanta::shell
