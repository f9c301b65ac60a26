#pragma once

#include <climits>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/settings_record.h"
#include "schedule/job_timer.h"

namespace orvanta::schedule {

enum class Job { Intake, StatusFeedback, InvoiceFeedback };

using TimerFactory = std::function<std::unique_ptr<JobTimer>()>;

// The longest intake interval a timer of real minutes can count.
constexpr int kLongestIntervalMinutes = INT_MAX / 60000;

// The intake interval the timer keeps for the text of xInterval, in minutes:
// read leniently, 0 as 1, and kept within 1 minute and the longest interval a
// timer of `minuteMs` can count.
int intakeIntervalMinutes(const std::string& xIntervalText, int minuteMs = 60000);

struct ScheduleOptions {
    TimerFactory makeTimer = [] { return std::make_unique<QtJobTimer>(); };
    // Milliseconds in a minute (and 60 "seconds"); the shell's is shortened by
    // ORVANTA_MINUTE_MS for the tests (shell::minuteLengthMs).
    int minuteMs = 60000;
};

// When the automatic jobs run: the four timers and their arming rules, the
// guard that keeps a second job from starting inside a running one (what
// falls due meanwhile runs once after it), and the error hook. The link's
// shell supplies the settings, the jobs' bodies and where errors go.
class JobSchedule {
public:
    using TimerFactory = schedule::TimerFactory;
    using Options = ScheduleOptions;

    // Makes the four timers (arming, intake, status feedback, invoice feedback,
    // in that order) and starts the arming timer, a one-second tick.
    explicit JobSchedule(const config::SettingsRecord& settings, Options options = {});
    JobSchedule(const JobSchedule&) = delete;
    JobSchedule& operator=(const JobSchedule&) = delete;

    // The jobs' bodies, as the shell runs them.
    std::function<void()> intake, statusFeedback, invoiceFeedback;
    // An error that escapes a job (silent aborts never come here).
    std::function<void(const std::exception&)> errorHook;
    // Around every job that is let start; `error` is the escaped error's text, or null.
    std::function<void(Job)> jobStarted;
    std::function<void(Job, const std::string* error)> jobEnded;

    // The manual triggers: each runs its job at once, or right after the
    // running job when one runs.
    void runIntakeNow() { fallDue({Job::Intake, false, true}); }
    void runStatusFeedbackNow() { fallDue({Job::StatusFeedback, false, true}); }
    void runInvoiceFeedbackNow() { fallDue({Job::InvoiceFeedback, false, true}); }

    // The ticks; one landing during a job is handled right after it.
    void armingTick();
    void intakeTick();
    void statusFeedbackTick();
    void invoiceFeedbackTick();

    // Stops the arming, intake, status feedback and invoice feedback timers, in that order,
    // and forgets what fell due during the running job: it is not run after it.
    void stopTimers();
    // For good: the timers stop, no job starts and no timer is armed again.
    void shutDown();
    // The intake timer is armed afresh (with xInterval read now) from this moment.
    void rearmIntake();

    bool jobRunning() const { return jobRunning_; }
    int minuteMs() const { return minuteMs_; }

    JobTimer& armingTimer() { return *armingTimer_; }
    JobTimer& intakeTimer() { return *intakeTimer_; }
    JobTimer& statusFeedbackTimer() { return *statusFeedbackTimer_; }
    JobTimer& invoiceFeedbackTimer() { return *invoiceFeedbackTimer_; }

private:
    // A job fallen due: by its tick, by a press, or both while a job ran.
    struct Due {
        Job job;
        bool tick = false;
        bool press = false;
    };
    void fallDue(Due due);
    void handle(const Due& due);
    void runWaiting();
    bool tickRuns(Job job) const;
    void runJob(Job job);

    const config::SettingsRecord& settings_;
    int minuteMs_;
    std::unique_ptr<JobTimer> armingTimer_, intakeTimer_, statusFeedbackTimer_, invoiceFeedbackTimer_;
    bool jobRunning_ = false;
    bool shutDown_ = false;
    // Fallen due while a job ran, in the order they came; at most one per job.
    std::vector<Due> waiting_;
};

}  // namespace orvanta::schedule
