// The scheduling rules in virtual time: manual timers fired by hand, jobs
// that only record that they ran.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings_map.h"
#include "db/errors.h"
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
        schedule->intake = [this] { ran.push_back("intake"); if (intakeBody) intakeBody(); };
        schedule->statusFeedback = [this] { ran.push_back("status"); };
        schedule->invoiceFeedback = [this] { ran.push_back("invoice"); };
        schedule->errorHook = [this](const std::exception& e) { hooked.push_back(e.what()); };
        schedule->jobEnded = [this](Job, const std::string* error) { ended.push_back(error ? *error : "ok"); };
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
    std::vector<std::string> ran, hooked, ended;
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
    EXPECT_EQ(s.bestem().interval(), 10 * GetParam().minuteMs);
    EXPECT_EQ(s.factuur().interval(), 15 * GetParam().minuteMs);
    EXPECT_EQ(s.main().interval(), std::max(GetParam().minuteMs / 60, 1));
}

INSTANTIATE_TEST_SUITE_P(Table, ScheduleIntakeInterval, ::testing::Values(
    IntervalCase{"0", 60000, 60000}, IntervalCase{"", 60000, 60000}, IntervalCase{"abc", 60000, 60000},
    IntervalCase{" 5", 60000, 300000}, IntervalCase{"5 minuten", 60000, 300000}, IntervalCase{"-3", 60000, 60000},
    IntervalCase{"99999999", 60000, INT_MAX / 60000 * 60000},
    IntervalCase{"3", 200, 600},     // a shortened minute scales every interval
    IntervalCase{"1", 30, 30}));     // and the second (MainTimer) never becomes 0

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
    s.intakeBody = [&] {
        EXPECT_TRUE(s.schedule->jobRunning());
        s.schedule->HandmatigControlerenClick();
        s.schedule->FACTUURClick();
        s.bestem().fire();
        s.main().fire();
        s.update().fire();  // re-armed by the tick above
    };
    s.update().fire();
    EXPECT_EQ(s.ran, std::vector<std::string>{"intake"});
    EXPECT_FALSE(s.schedule->jobRunning());
    EXPECT_EQ(s.ended.size(), 1u);
}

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
    s.intakeBody = [] { throw db::SilentAbort(); };
    s.schedule->HandmatigControlerenClick();
    EXPECT_EQ(s.hooked.size(), 1u);
    EXPECT_EQ(s.ended.back(), "ok");

    s.intakeBody = nullptr;
    s.schedule->HandmatigControlerenClick();
    EXPECT_EQ(s.ran.size(), 3u) << "the guard was released on every way out";
}

TEST(Schedule, ButtonsRunWhateverTheSettingsSay)
{
    ScheduleUnderTest s;  // AutoIn, xBezet, xFactuur all off
    s.schedule->HandmatigControlerenClick();
    s.schedule->BEZETClick();
    s.schedule->FACTUURClick();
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
    d.schedule->BEZETClick();
    d.schedule->MainTimerTimer();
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
