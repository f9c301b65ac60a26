#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/password_protector.h"
#include "config/settings_store.h"
#include "config/writable_settings.h"
#include "eventlog/daily_log_file.h"
#include "jobs/client_factory.h"
#include "jobs/database_connections.h"
#include "jobs/job_host.h"
#include "platform/clock.h"
#include "schedule/job_schedule.h"
#include "shell/health_state.h"
#include "shell/job_outcome.h"
#include "shell/link_files.h"
#include "shell/minute_length.h"
#include "shell/trip_journal_keeper.h"

namespace orvanta::shell {

// What a face (the window, the headless service, a trial run on the command
// line) gives the shell: how a line, an error and a stop request reach a person.
class LinkFace {
public:
    virtual ~LinkFace() = default;
    // One finished log line ("dd-mm-yyyy hh:nn:ss - ..."); `error` for what went wrong.
    virtual void showLine(const std::string& line, bool error) = 0;
    // A line that warns (a face with priorities marks it so).
    virtual void showWarningLine(const std::string& line) { showLine(line, false); }
    // The intake's one error that a person must see, besides its error line
    // in the log. A face with a box shows it without waiting for it (the next
    // run goes on); false for a face without one.
    virtual bool showErrorBox(const std::string&) { return false; }
    // A job's safe point: the face handles what is pending (events, keep-alives).
    virtual void atSafePoint() {}
    // The face is shutting down: no job starts, a running one ends at its next safe point.
    virtual bool stopRequested() const { return false; }
    // After every job run the schedule let start, once the health state is written.
    virtual void jobEnded(const JobOutcome&) {}
};

struct ShellOptions {
    // In the link's minutes: shortened by ORVANTA_MINUTE_MS for the demo and the tests of every face.
    schedule::ScheduleOptions schedule = [] {
        schedule::ScheduleOptions o;
        o.minuteMs = minuteLengthMs();
        return o;
    }();
    jobs::ClientFactory makeClient;  // empty: the built-in service
    platform::Clock clock = platform::systemClock();
    // The settings file, named in the health state; where the health and the day's log are
    // kept (none: not kept). linkFiles() gives them as the link's environment sets them.
    std::filesystem::path settingsFile;
    std::optional<std::filesystem::path> logFolder;
    std::optional<std::filesystem::path> healthFile;
    std::optional<std::filesystem::path> journalFile;  // the trip journal (none: not kept)
    // What runs the link, as the trip journal names it: "venster", "service", "proefrun".
    std::string faceName = "proefrun";
    // A refused trip request is a warning line once per run (no one watches a
    // service's screen); the window keeps it out of its log.
    bool warnOfRefusedFetch = false;
    // How long one database statement may take (the link's own limit: 30 s).
    std::optional<std::chrono::seconds> statementLimit;
    // Link method 0 on this ODBC connection string instead of the SQL Server one.
    std::string planningConnectionString;
    // A run beside the link's own (a trial): its runs are added to the health
    // state the file holds, so that what the link's other jobs did stays.
    bool addToHealthState = false;

    // The options of a link whose files are `files`.
    void useFiles(const LinkFiles& files)
    {
        settingsFile = files.settingsFile;
        logFolder = files.logFolder;
        healthFile = files.healthFile;
        journalFile = files.journalFile;
    }
};

// The link under every face: its settings from load to write-back, the
// connections, the schedule and the three jobs wired to it, the error hook,
// the log (the face's line and the day's file) and what the last runs did,
// kept as the health state.
class LinkShell : public jobs::JobHost {
public:
    LinkShell(config::WritableSettings& settings, LinkFace& face, ShellOptions options);
    ~LinkShell() override;
    LinkShell(const LinkShell&) = delete;
    LinkShell& operator=(const LinkShell&) = delete;

    // JobHost, also for the face's own lines.
    void log(const std::string& message) override { write(message, false); }
    void logError(const std::string& message) { write(message, true); }
    // A warning line, in the day's file and on the face.
    void logWarning(const std::string& message);
    void atSafePoint() override { face_.atSafePoint(); }
    void reportFetchFailure(const std::string& message) override;
    std::chrono::system_clock::time_point now() const override { return options_.clock(); }
    bool shouldStop() const override { return face_.stopRequested(); }

    // Settings of a link that does not write them back (serve, a trial run):
    // the whole file, read into the settings. Throws config::SettingsFileError.
    void loadSettingsFile();
    // The file read again (SIGHUP): a file that does not load keeps the
    // settings in force, a password that does not open keeps the one in force,
    // a changed interval counts from now. Says what it did in the log.
    void reloadSettingsFile();

    // Settings that the window edits and writes back: the store of the
    // settings file, opened here (throws config::SettingsFileError for a file
    // that cannot be read, or not as XML) or given (tests).
    void openSettingsStore();
    void useSettingsStore(config::SettingsStore* store) { store_ = store; }
    // The stored values into the settings (at the window's first showing);
    // a value that cannot be applied is a line in the log.
    void loadStoredSettings();
    // The settings into the store (a close that goes on); once is enough.
    void captureSettings();
    // Captures what was not captured yet and writes the file back; throws
    // config::SettingsFileError, returns the notice for the user.
    std::optional<std::string> writeBackSettings();

    // Runs one job now, as its button does (a trial run: whatever AutoIn, xBezet
    // and xFactuur say), and says what it did; not run when another job runs.
    JobOutcome runOnce(schedule::Job job);
    // "Opnieuw": a failing trip tried again, as a run under the job guard
    // (see retryTrip). Whether it still fails, and why. Throws
    // std::runtime_error when the trip is not failing, there is no journal,
    // or another job runs.
    struct RetryResult {
        bool failing = false;
        std::string reason;
    };
    RetryResult retry(std::int64_t tripId);
    // "Negeren": a failing trip put aside, its reason, user (operatorName) and time kept in
    // the journal; it counts again when it fails anew in another way. Throws
    // as retry.
    void putAside(std::int64_t tripId, const std::string& reason);

    // For good: no timer fires again; the running job ends at its next safe point.
    void stop() { schedule_.shutDown(); }

    jobs::DatabaseConnections& connections() { return connections_; }
    schedule::JobSchedule& schedule() { return schedule_; }
    const HealthState& health() const { return health_; }
    // The failing trips, from the journal and the runs since (none without a journal).
    std::vector<tripjournal::FailingTrips::Failure> failingTrips() const
    {
        return journal_ ? journal_->failing().all() : std::vector<tripjournal::FailingTrips::Failure>{};
    }
    const ShellOptions& options() const { return options_; }

private:
    void write(const std::string& message, bool error);
    void runJob(schedule::Job job);
    void runJobBody(schedule::Job job);
    void jobEnded(schedule::Job job, const std::string* error);
    void recordInJournal(const tripjournal::RunRecord& run, const jobs::TripEvents& events);
    void requireFailing(std::int64_t tripId);
    void writeHealth();

    config::WritableSettings& settings_;
    LinkFace& face_;
    ShellOptions options_;
    std::optional<eventlog::DailyLogFile> logFile_;
    std::unique_ptr<config::PasswordProtector> protector_;
    std::unique_ptr<config::SettingsStore> ownStore_;
    config::SettingsStore* store_ = nullptr;
    jobs::DatabaseConnections connections_;
    schedule::JobSchedule schedule_;
    JobOutcome running_;
    std::optional<JobOutcome> last_;
    HealthState health_;
    std::optional<TripJournalKeeper> journal_;
    std::optional<std::int64_t> retry_;  // the trip the next intake run tries again instead
};

}  // namespace orvanta::shell
