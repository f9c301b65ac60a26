#include "schedule/job_schedule.h"

#include <algorithm>
#include <climits>

#include "config/lenient_number.h"
#include "db/errors.h"

namespace orvanta::schedule {
namespace {

// Sets a flag for as long as a job runs, on every way out.
class JobGuard {
public:
    explicit JobGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~JobGuard() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

JobSchedule::JobSchedule(const config::SettingsRecord& settings, Options options)
    : settings_(settings), minuteMs_(std::max(options.minuteMs, 1))
{
    mainTimer_ = options.makeTimer();
    updateTimer_ = options.makeTimer();
    bestemTimer_ = options.makeTimer();
    factuurTimer_ = options.makeTimer();
    mainTimer_->onTimeout = [this] { MainTimerTimer(); };
    updateTimer_->onTimeout = [this] { UpdateTimerTimer(); };
    bestemTimer_->onTimeout = [this] { BestemTimerTimer(); };
    factuurTimer_->onTimeout = [this] { FactuurTimerTimer(); };
    mainTimer_->setInterval(std::max(minuteMs_ / 60, 1));  // a second
    mainTimer_->start();
}

void JobSchedule::fallDue(Due due)
{
    if (shutDown_)
        return;
    // Jobs let events through at fixed points; a tick or press arriving then
    // must not start a second job on the same connections, nor be lost: it
    // waits for the running job's end. A tick its setting refuses is nothing.
    if (jobRunning_ && (due.press || tickRuns(due.job))) {
        // The intake timer rests until the run of its tick, as during its own.
        if (due.job == Job::Intake && due.tick)
            updateTimer_->stop();
        const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                       [&](const Due& w) { return w.job == due.job; });
        if (same == waiting_.end()) {
            waiting_.push_back(due);
        } else {
            same->tick |= due.tick;
            same->press |= due.press;
        }
        return;
    }
    handle(due);
    runWaiting();
}

// A tick as it always was, also when it waited: its setting is read now.
void JobSchedule::handle(const Due& due)
{
    if (due.job == Job::Intake && due.tick) {
        updateTimer_->stop();
        if (due.press || settings_.checked("AutoIn"))
            runJob(Job::Intake);  // errors end in the error hook inside
        // A supervisory tick let through during the run may have armed it afresh:
        // the next run counts from then, so a running timer is left alone.
        if (!updateTimer_->isActive() && !shutDown_)
            updateTimer_->start();
    } else if (due.press || tickRuns(due.job)) {
        runJob(due.job);
    }
}

// Only once the job that made them wait has ended, each in turn; what falls
// due during one of these waits for it in the same way.
void JobSchedule::runWaiting()
{
    while (!jobRunning_ && !shutDown_ && !waiting_.empty()) {
        const Due next = waiting_.front();
        waiting_.erase(waiting_.begin());
        handle(next);
    }
}

bool JobSchedule::tickRuns(Job job) const
{
    switch (job) {
    case Job::Intake: return settings_.checked("AutoIn");
    case Job::StatusFeedback: return settings_.checked("xBezet");
    case Job::InvoiceFeedback: return settings_.checked("xFactuur");
    }
    return false;
}

void JobSchedule::runJob(Job job)
{
    if (jobRunning_ || shutDown_)
        return;
    const std::function<void()>& body =
        job == Job::Intake ? intake : job == Job::StatusFeedback ? statusFeedback : invoiceFeedback;
    JobGuard guard(jobRunning_);
    if (jobStarted)
        jobStarted(job);
    std::string error;
    bool failed = false;
    try {
        if (body)
            body();
    } catch (const db::SilentAbort&) {
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
        if (errorHook)
            errorHook(e);
    }
    if (jobEnded)
        jobEnded(job, failed ? &error : nullptr);
}

void JobSchedule::MainTimerTimer()
{
    if (shutDown_)
        return;
    const bool autoIn = settings_.checked("AutoIn");
    if (autoIn && !updateTimer_->isActive()) {
        int minutes = config::lenientNumber(settings_.text("xInterval"));
        if (minutes == 0)
            minutes = 1;
        // Negative or beyond what the timer can count: kept within 1 minute and the largest interval.
        minutes = std::clamp(minutes, 1, INT_MAX / minuteMs_);
        updateTimer_->setInterval(minutes * minuteMs_);
        updateTimer_->start();
    }
    if (autoIn && !bestemTimer_->isActive()) {
        bestemTimer_->setInterval(10 * minuteMs_);
        bestemTimer_->start();
    }
    if (autoIn && !factuurTimer_->isActive()) {
        factuurTimer_->setInterval(15 * minuteMs_);
        factuurTimer_->start();
    }
    if (!autoIn)
        updateTimer_->stop();
}

void JobSchedule::UpdateTimerTimer()
{
    fallDue({Job::Intake, true, false});
}

void JobSchedule::BestemTimerTimer()
{
    fallDue({Job::StatusFeedback, true, false});
}

void JobSchedule::FactuurTimerTimer()
{
    fallDue({Job::InvoiceFeedback, true, false});
}

void JobSchedule::stopTimers()
{
    mainTimer_->stop();
    updateTimer_->stop();
    bestemTimer_->stop();
    factuurTimer_->stop();
    waiting_.clear();
}

void JobSchedule::shutDown()
{
    shutDown_ = true;
    stopTimers();
}

void JobSchedule::rearmIntake()
{
    if (shutDown_)
        return;
    updateTimer_->stop();
    MainTimerTimer();
}

}  // namespace orvanta::schedule
