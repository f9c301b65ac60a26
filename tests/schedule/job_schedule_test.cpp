// The scheduling rules in virtual time: manual timers fired by hand, jobs
// that only record that they ran.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings_map.h"
#include "jobs/silent_abort.h"
#include "schedule/job_schedule.h"
#include "tests/support/manual_timer.h"

using namespace orvanta;
using orvanta::test::ManualTimer;
using schedule::Job;
using schedule::JobSchedule;

namespace {

struct ScheduleUnderTest {
    explicit ScheduleUnderTest(int minuteMs = 60000)
    {
        JobSchedule::Options o;
        o.minuteMs = minuteMs;
        o.makeTimer = [this] {
            auto t = std::make_unique<ManualTimer>();
            timers.push_back(t.get());
            return t;
        };
        schedule = std::make_unique<JobSchedule>(settings, o);
        schedule->intake = [this] {
            ran.push_back("intake");
            inside("intake");
            if (intakeBody)
                intakeBody();
        };
        schedule->statusFeedback = [this] {
            ran.push_back("status");
            inside("status");
        };
        schedule->invoiceFeedback = [this] {
            ran.push_back("invoice");
            inside("invoice");
        };
        schedule->errorHook = [this](const std::exception& e) { hooked.push_back(e.what()); };
        schedule->jobStarted = [this](Job j) { trace.push_back(name(j)); };
        schedule->jobEnded = [this](Job j, const std::string* error) {
            ended.push_back(error ? *error : "ok");
            trace.push_back("/" + name(j));
        };
    }
    static std::string name(Job j)
    {
        return j == Job::Intake ? "intake" : j == Job::StatusFeedback ? "status" : "invoice";
    }
    // What a job's next run does while it runs (its first safe point), once.
    void inside(const std::string& job)
    {
        const auto it = during.find(job);
        if (it == during.end())
            return;
        const auto what = it->second;
        during.erase(it);
        what();
    }
    ManualTimer& main() { return *timers.at(0); }
    ManualTimer& update() { return *timers.at(1); }
    ManualTimer& bestem() { return *timers.at(2); }
    ManualTimer& factuur() { return *timers.at(3); }
    void autoIn(bool on) { settings.setChecked("AutoIn", on); }

    config::SettingsMap settings;
    std::vector<ManualTimer*> timers;
    std::unique_ptr<JobSchedule> schedule;
    std::function<void()> intakeBody;
    std::map<std::string, std::function<void()>> during;
    std::vector<std::string> ran, hooked, ended;
    std::vector<std::string> trace;  // "job" when it starts, "/job" when it ends
};

struct IntervalCase {
    const char* text;
    int minuteMs;
    int ms;
};

class ScheduleIntakeInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(ScheduleIntakeInterval, IsReadWhenTheTimerIsArmed)
{
    ScheduleUnderTest s(GetParam().minuteMs);
    s.settings.setText("xInterval", GetParam().text);
    s.autoIn(true);
    s.main().fire();
    EXPECT_TRUE(s.update().isActive());
    EXPECT_EQ(s.update().interval(), GetParam().ms);
    // The interval the health state keeps is the one the timer counts.
    EXPECT_EQ(orvanta::schedule::intakeIntervalMinutes(GetParam().text, GetParam().minuteMs) * GetParam().minuteMs,
              GetParam().ms);
    EXPECT_EQ(s.bestem().interval(), 10 * GetParam().minuteMs);
    EXPECT_EQ(s.factuur().interval(), 15 * GetParam().minuteMs);
    EXPECT_EQ(s.main().interval(), std::max(GetParam().minuteMs / 60, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScheduleIntakeInterval,
    ::testing::Values(IntervalCase{"0", 60000, 60000}, IntervalCase{"", 60000, 60000},
                      IntervalCase{"abc", 60000, 60000}, IntervalCase{"5", 60000, 300000},
                      IntervalCase{" 5", 60000, 300000}, IntervalCase{"5 minuten", 60000, 300000},
                      IntervalCase{"$A", 60000, 600000},                         // hexadecimal after "$"
                      IntervalCase{"-3", 60000, 60000},                          // negative: the shortest, 1 minute
                      IntervalCase{"99999999", 60000, INT_MAX / 60000 * 60000},  // too large for the timer: the longest
                      IntervalCase{"3", 200, 600},  // a shortened minute scales every interval
                      IntervalCase{"1", 30, 30}));  // and the second (the arming tick) never becomes 0

TEST(Schedule, FirstRunsComeOneIntervalAfterArmingAndOnlyWhatTheSettingsAllow)
{
    ScheduleUnderTest s;
    EXPECT_TRUE(s.main().isActive());
    s.settings.setChecked("xBezet", true);
    s.settings.setChecked("xFactuur", true);
    s.main().fire();  // AutoIn off: nothing armed, nothing runs
    s.bestem().fire();
    EXPECT_FALSE(s.update().isActive());
    EXPECT_TRUE(s.ran.empty());

    s.autoIn(true);
    s.main().fire();
    EXPECT_TRUE(s.ran.empty()) << "arming runs nothing at once";
    s.update().fire();
    s.bestem().fire();
    s.factuur().fire();
    s.settings.setChecked("xBezet", false);
    s.bestem().fire();
    EXPECT_EQ(s.ran, (std::vector<std::string>{"intake", "status", "invoice"}));
}

TEST(Schedule, AutoInOffStopsOnlyTheIntakeAndItsTickStillRestartsIt)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.main().fire();
    s.main().fire();
    EXPECT_EQ(s.update().starts, 1) << "a running timer is not armed again";
    s.autoIn(false);
    s.main().fire();
    EXPECT_FALSE(s.update().isActive());
    EXPECT_TRUE(s.bestem().isActive());
    EXPECT_TRUE(s.factuur().isActive());

    // A tick already due when AutoIn went off runs nothing but starts its timer again.
    s.update().start();
    s.update().fire();
    EXPECT_TRUE(s.ran.empty());
    EXPECT_TRUE(s.update().isActive());
}

TEST(Schedule, IntakeTickStopsItsTimerForTheRunAndRestartsItUnlessReArmed)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.main().fire();
    bool stoppedDuringRun = false;
    s.intakeBody = [&] { stoppedDuringRun = !s.update().isActive(); };
    s.update().fire();
    EXPECT_TRUE(stoppedDuringRun);
    EXPECT_EQ(s.update().starts, 2);  // restarted with the interval it had
    EXPECT_EQ(s.update().interval(), 60000);

    // A supervisory tick inside the run arms it afresh with the interval read
    // then; the end of the run leaves that start alone.
    s.intakeBody = [&] {
        s.settings.setText("xInterval", "7");
        s.main().fire();
    };
    s.update().fire();
    EXPECT_EQ(s.update().starts, 3);
    EXPECT_EQ(s.update().interval(), 7 * 60000);
}

TEST(Schedule, NoJobStartsInsideARunningOne)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.settings.setChecked("xBezet", true);
    s.main().fire();
    s.during["intake"] = [&] {
        EXPECT_TRUE(s.schedule->jobRunning());
        s.schedule->runIntakeNow();
        s.schedule->runInvoiceFeedbackNow();
        s.bestem().fire();
        s.main().fire();
        s.update().fire();  // re-armed by the tick above
    };
    s.update().fire();
    // Each runs once after it, in the order it came, the intake press and tick as one.
    EXPECT_EQ(s.trace, (std::vector<std::string>{"intake", "/intake", "intake", "/intake", "invoice", "/invoice",
                                                 "status", "/status"}));
    EXPECT_FALSE(s.schedule->jobRunning());
    EXPECT_EQ(s.ended.size(), 4u);
}

// A tick or press that lands while a job runs (at one of its safe points):
// the job started by a press, what arrives inside each job's next run, and
// every start and end that follows.
struct DueCase {
    const char* name;
    Job first;
    std::map<std::string, std::function<void(ScheduleUnderTest&)>> during;
    std::vector<std::string> trace;
};

void PrintTo(const DueCase& c, std::ostream* os)
{
    *os << c.name;
}

void press(JobSchedule& schedule, Job job)
{
    switch (job) {
    case Job::Intake: schedule.runIntakeNow(); break;
    case Job::StatusFeedback: schedule.runStatusFeedbackNow(); break;
    case Job::InvoiceFeedback: schedule.runInvoiceFeedbackNow(); break;
    }
}

class DueDuringARun : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueDuringARun, RunsOnceRightAfterItNeverInsideIt)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.settings.setChecked("xBezet", true);
    s.settings.setChecked("xFactuur", true);
    s.main().fire();
    for (const auto& [job, what] : GetParam().during)
        s.during[job] = [&s, what] { what(s); };
    press(*s.schedule, GetParam().first);
    EXPECT_EQ(s.trace, GetParam().trace);
    EXPECT_FALSE(s.schedule->jobRunning());

    // Nothing is left waiting for a later job.
    s.trace.clear();
    s.schedule->runInvoiceFeedbackNow();
    EXPECT_EQ(s.trace, (std::vector<std::string>{"invoice", "/invoice"}));
}

using S = ScheduleUnderTest;
INSTANTIATE_TEST_SUITE_P(Table, DueDuringARun,
                         ::testing::Values(
                             // The 10- and 15-minute ticks in the same second: the invoice job runs first.
                             DueCase{"StatusTickInsideTheInvoiceJob",
                                     Job::InvoiceFeedback,
                                     {{"invoice", [](S& s) { s.bestem().fire(); }}},
                                     {"invoice", "/invoice", "status", "/status"}},
                             DueCase{"PressesInsideTheIntakeInTheOrderTheyCame",
                                     Job::Intake,
                                     {{"intake",
                                       [](S& s) {
                                           s.schedule->runInvoiceFeedbackNow();
                                           s.schedule->runStatusFeedbackNow();
                                       }}},
                                     {"intake", "/intake", "invoice", "/invoice", "status", "/status"}},
                             DueCase{"TwoTicksAndAPressOfOneJobRunItOnce",
                                     Job::InvoiceFeedback,
                                     {{"invoice",
                                       [](S& s) {
                                           s.bestem().fire();
                                           s.bestem().fire();
                                           s.schedule->runStatusFeedbackNow();
                                       }}},
                                     {"invoice", "/invoice", "status", "/status"}},
                             DueCase{"APressOfTheRunningJobRunsItOnceMore",
                                     Job::StatusFeedback,
                                     {{"status",
                                       [](S& s) {
                                           s.schedule->runStatusFeedbackNow();
                                           s.schedule->runStatusFeedbackNow();
                                       }}},
                                     {"status", "/status", "status", "/status"}},
                             DueCase{"DueDuringTheFollowingRunFollowsThatOne",
                                     Job::InvoiceFeedback,
                                     {{"invoice", [](S& s) { s.schedule->runStatusFeedbackNow(); }},
                                      {"status",
                                       [](S& s) {
                                           s.factuur().fire();
                                           s.schedule->runIntakeNow();
                                       }}},
                                     {"invoice", "/invoice", "status", "/status", "invoice", "/invoice", "intake",
                                      "/intake"}},
                             DueCase{"AfterAFailedJobToo",
                                     Job::Intake,
                                     {{"intake",
                                       [](S& s) {
                                           s.bestem().fire();
                                           throw std::runtime_error("Data source name not found");
                                       }}},
                                     {"intake", "/intake", "status", "/status"}},
                             // A tick is handled as when it came: its setting decides, then and at its turn.
                             DueCase{"ATickItsSettingForbidsIsNothing",
                                     Job::Intake,
                                     {{"intake",
                                       [](S& s) {
                                           s.settings.setChecked("xBezet", false);
                                           s.bestem().fire();
                                           s.settings.setChecked("xBezet", true);
                                       }}},
                                     {"intake", "/intake"}},
                             DueCase{"ATickWhoseSettingWentOffBeforeItsTurnIsNothing",
                                     Job::Intake,
                                     {{"intake",
                                       [](S& s) {
                                           s.bestem().fire();
                                           s.settings.setChecked("xBezet", false);
                                       }}},
                                     {"intake", "/intake"}},
                             DueCase{"APressWhateverTheSettingsSay",
                                     Job::Intake,
                                     {{"intake",
                                       [](S& s) {
                                           s.settings.setChecked("xBezet", false);
                                           s.schedule->runStatusFeedbackNow();
                                       }}},
                                     {"intake", "/intake", "status", "/status"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Schedule, AnIntakeTickInsideAnotherJobRestsItsTimerUntilItsOwnRunEnds)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.main().fire();
    bool restingInside = false, stoppedDuringRun = false;
    s.during["invoice"] = [&] {
        s.update().fire();
        restingInside = !s.update().isActive();
    };
    s.intakeBody = [&] { stoppedDuringRun = !s.update().isActive(); };
    s.schedule->runInvoiceFeedbackNow();
    EXPECT_EQ(s.ran, (std::vector<std::string>{"invoice", "intake"}));
    EXPECT_TRUE(restingInside);
    EXPECT_TRUE(stoppedDuringRun);
    EXPECT_TRUE(s.update().isActive()) << "started again when its run ended";
    EXPECT_EQ(s.update().starts, 2);

    // Re-armed by a supervisory tick before its turn, it still rests during its
    // own run and counts from the end of it.
    s.during["invoice"] = [&] {
        s.update().fire();
        s.main().fire();
    };
    stoppedDuringRun = false;
    s.schedule->runInvoiceFeedbackNow();
    EXPECT_TRUE(stoppedDuringRun);
    EXPECT_EQ(s.update().starts, 4);
    EXPECT_TRUE(s.update().isActive());

    // AutoIn off before its turn: no intake, but the timer is started again,
    // as by a tick that finds AutoIn off.
    s.ran.clear();
    s.during["invoice"] = [&] {
        s.update().fire();
        s.autoIn(false);
    };
    s.schedule->runInvoiceFeedbackNow();
    EXPECT_EQ(s.ran, std::vector<std::string>{"invoice"});
    EXPECT_TRUE(s.update().isActive());
}

class EndingDuringARun : public ::testing::TestWithParam<bool> {};

// Shut down (the service) or timers stopped for a confirmed close (the window)
// while a job runs with others waiting: none of them runs.
TEST_P(EndingDuringARun, DropsWhatWasWaiting)
{
    const bool shutDown = GetParam();
    ScheduleUnderTest s;
    s.autoIn(true);
    s.settings.setChecked("xBezet", true);
    s.main().fire();
    s.during["invoice"] = [&] {
        s.bestem().fire();
        s.update().fire();
        s.schedule->runIntakeNow();
        if (shutDown)
            s.schedule->shutDown();
        else
            s.schedule->stopTimers();
    };
    s.schedule->runInvoiceFeedbackNow();
    EXPECT_EQ(s.ran, std::vector<std::string>{"invoice"});
    for (auto* t : s.timers)
        EXPECT_FALSE(t->isActive());
    if (!shutDown) {
        s.schedule->runStatusFeedbackNow();  // a press later runs once, as any
        EXPECT_EQ(s.ran, (std::vector<std::string>{"invoice", "status"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EndingDuringARun, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ShutDown" : "StopTimers"; });

TEST(Schedule, ErrorsReachTheHookOnceAndReleaseTheGuard)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.main().fire();
    s.intakeBody = [] { throw std::runtime_error("Data source name not found"); };
    s.update().fire();
    EXPECT_EQ(s.hooked, std::vector<std::string>{"Data source name not found"});
    EXPECT_EQ(s.ended, std::vector<std::string>{"Data source name not found"});
    EXPECT_FALSE(s.schedule->jobRunning());
    EXPECT_TRUE(s.update().isActive()) << "after a failed run the timer runs again";

    // A silent abort is no error: the hook hears nothing, the job ended cleanly.
    s.intakeBody = [] { throw jobs::SilentAbort(); };
    s.schedule->runIntakeNow();
    EXPECT_EQ(s.hooked.size(), 1u);
    EXPECT_EQ(s.ended.back(), "ok");

    s.intakeBody = nullptr;
    s.schedule->runIntakeNow();
    EXPECT_EQ(s.ran.size(), 3u) << "the guard was released on every way out";
}

TEST(Schedule, ButtonsRunWhateverTheSettingsSay)
{
    ScheduleUnderTest s;  // AutoIn, xBezet, xFactuur all off
    s.schedule->runIntakeNow();
    s.schedule->runStatusFeedbackNow();
    s.schedule->runInvoiceFeedbackNow();
    EXPECT_EQ(s.ran, (std::vector<std::string>{"intake", "status", "invoice"}));
}

TEST(Schedule, StopTimersStopsAllFourAndShutDownKeepsThemStopped)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.main().fire();
    s.schedule->stopTimers();
    for (auto* t : s.timers)
        EXPECT_FALSE(t->isActive());

    // Shut down during an intake run: the run ends, its timer is not
    // started again, and nothing after it starts a job.
    ScheduleUnderTest d;
    d.autoIn(true);
    d.main().fire();
    d.intakeBody = [&] { d.schedule->shutDown(); };
    d.update().fire();
    for (auto* t : d.timers)
        EXPECT_FALSE(t->isActive());
    d.schedule->runStatusFeedbackNow();
    d.schedule->armingTick();
    d.schedule->rearmIntake();
    EXPECT_EQ(d.ran, std::vector<std::string>{"intake"});
    EXPECT_FALSE(d.update().isActive());
}

TEST(Schedule, RearmIntakeCountsTheIntervalFromNow)
{
    ScheduleUnderTest s;
    s.autoIn(true);
    s.main().fire();
    s.settings.setText("xInterval", "3");
    s.main().fire();
    EXPECT_EQ(s.update().interval(), 60000) << "an edit alone does not touch a running timer";
    s.schedule->rearmIntake();
    EXPECT_EQ(s.update().interval(), 180000);
    EXPECT_EQ(s.update().starts, 2);
    EXPECT_EQ(s.bestem().starts, 1) << "the feedback timers go on as they were";

    s.autoIn(false);
    s.schedule->rearmIntake();
    EXPECT_FALSE(s.update().isActive());
}

}  // namespace
