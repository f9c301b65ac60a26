#include "schedule/job_schedule.h"

#include <algorithm>
#include <climits>

#include "config/lenient_number.h"
#include "jobs/silent_abort.h"

namespace orvanta::schedule {

int intakeIntervalMinutes(const std::string& xIntervalText, int minuteMs)
{
    // Negative or beyond what the timer can count: kept within 1 minute and the largest interval.
    return std::clamp(config::lenientNumber(xIntervalText), 1, INT_MAX / std::max(minuteMs, 1));
}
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
    armingTimer_ = options.makeTimer();
    intakeTimer_ = options.makeTimer();
    statusFeedbackTimer_ = options.makeTimer();
    invoiceFeedbackTimer_ = options.makeTimer();
    armingTimer_->onTimeout = [this] { armingTick(); };
    intakeTimer_->onTimeout = [this] { intakeTick(); };
    statusFeedbackTimer_->onTimeout = [this] { statusFeedbackTick(); };
    invoiceFeedbackTimer_->onTimeout = [this] { invoiceFeedbackTick(); };
    armingTimer_->setInterval(std::max(minuteMs_ / 60, 1));  // a second
    armingTimer_->start();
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
            intakeTimer_->stop();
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
        intakeTimer_->stop();
        if (due.press || settings_.checked("AutoIn"))
            runJob(Job::Intake);  // errors end in the error hook inside
        // A supervisory tick let through during the run may have armed it afresh:
        // the next run counts from then, so a running timer is left alone.
        if (!intakeTimer_->isActive() && !shutDown_)
            intakeTimer_->start();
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
    const std::function<void()>& body = job == Job::Intake         ? intake
                                      : job == Job::StatusFeedback ? statusFeedback
                                                                   : invoiceFeedback;
    JobGuard guard(jobRunning_);
    if (jobStarted)
        jobStarted(job);
    std::string error;
    bool failed = false;
    try {
        if (body)
            body();
    } catch (const jobs::SilentAbort&) {
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
        if (errorHook)
            errorHook(e);
    }
    if (jobEnded)
        jobEnded(job, failed ? &error : nullptr);
}

void JobSchedule::armingTick()
{
    if (shutDown_)
        return;
    const bool autoIn = settings_.checked("AutoIn");
    if (autoIn && !intakeTimer_->isActive()) {
        intakeTimer_->setInterval(intakeIntervalMinutes(settings_.text("xInterval"), minuteMs_) * minuteMs_);
        intakeTimer_->start();
    }
    if (autoIn && !statusFeedbackTimer_->isActive()) {
        statusFeedbackTimer_->setInterval(10 * minuteMs_);
        statusFeedbackTimer_->start();
    }
    if (autoIn && !invoiceFeedbackTimer_->isActive()) {
        invoiceFeedbackTimer_->setInterval(15 * minuteMs_);
        invoiceFeedbackTimer_->start();
    }
    if (!autoIn)
        intakeTimer_->stop();
}

void JobSchedule::intakeTick()
{
    fallDue({Job::Intake, true, false});
}

void JobSchedule::statusFeedbackTick()
{
    fallDue({Job::StatusFeedback, true, false});
}

void JobSchedule::invoiceFeedbackTick()
{
    fallDue({Job::InvoiceFeedback, true, false});
}

void JobSchedule::stopTimers()
{
    armingTimer_->stop();
    intakeTimer_->stop();
    statusFeedbackTimer_->stop();
    invoiceFeedbackTimer_->stop();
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
    intakeTimer_->stop();
    armingTick();
}

}  // namespace orvanta::schedule
