// The four timers in virtual time, and the buttons and ticks running the real
// jobs against SQLite through ODBC and the stand-in service over HTTPS.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "tests/app/window_fixture.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using orvanta::test::StandIn;
using orvanta::test::WindowUnderTest;
using Lines = std::vector<std::string>;

namespace {

// How xInterval is read is the schedule's (tests/schedule); the window's
// intake timer is armed with what it reads.
TEST(WindowTimers, IntakeTimerFollowsTheInterval)
{
    WindowUnderTest w;
    w.window->settings().setText("xInterval", "$A");
    w.window->settings().setChecked("AutoIn", true);
    w.armingTimer().fire();
    EXPECT_TRUE(w.intakeTimer().isActive());
    EXPECT_EQ(w.intakeTimer().interval(), 600000);
}

TEST(WindowTimers, ArmingAndStopping)
{
    WindowUnderTest w;
    EXPECT_TRUE(w.armingTimer().isActive());
    EXPECT_EQ(w.armingTimer().interval(), 1000);
    w.armingTimer().fire();  // AutoIn off: nothing armed
    EXPECT_FALSE(w.intakeTimer().isActive());
    EXPECT_FALSE(w.statusFeedbackTimer().isActive());

    w.window->settings().setChecked("AutoIn", true);
    w.armingTimer().fire();
    EXPECT_TRUE(w.intakeTimer().isActive());
    EXPECT_EQ(w.statusFeedbackTimer().interval(), 600000);
    EXPECT_EQ(w.invoiceFeedbackTimer().interval(), 900000);
    EXPECT_TRUE(w.invoiceFeedbackTimer().isActive());
    // Already running timers are not restarted by later ticks.
    w.armingTimer().fire();
    EXPECT_EQ(w.intakeTimer().starts, 1);

    w.window->settings().setChecked("AutoIn", false);
    w.armingTimer().fire();  // within a second
    EXPECT_FALSE(w.intakeTimer().isActive());
    EXPECT_TRUE(w.statusFeedbackTimer().isActive());
    EXPECT_TRUE(w.invoiceFeedbackTimer().isActive());
}

class WindowJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = std::make_unique<test::TestDatabase>(test::Engine::SQLite);
        standin = std::make_unique<StandIn>(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"},
                                                         {"TripId":6,"StatusCode":0,"DateTime":"2009-12-04T15:30:00"}]})");
        w = std::make_unique<WindowUnderTest>(standin.get());
        auto& s = w->window->settings();
        s.setChoice("Koppelingsmethode", 1);
        s.setText("P_SQLSERVER", database->dsn());
        s.setText("xbss", "1");
        s.setText("xbes", "2");
        s.setText("xfss", "2");
        s.setText("xfes", "3");
        database->exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                       "VALUES (0, 1, '5', 77, 12.5, 'F-77')");
    }

    int requests(const std::string& op) const
    {
        int n = 0;
        for (const auto& r : standin->requests())
            n += r.op == op;
        return n;
    }

    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<StandIn> standin;
    std::unique_ptr<WindowUnderTest> w;
};

TEST_F(WindowJobs, ButtonsRunTheirJobs)
{
    w->window->findChild<QPushButton*>("HandmatigControleren")->click();
    EXPECT_EQ(database->count("VELBORIT"), 2);
    w->window->findChild<QPushButton*>("BEZET")->click();
    EXPECT_EQ(database->count("VELBOHIS", "PROC_ID = 2"), 1);
    w->window->findChild<QPushButton*>("FACTUUR")->click();
    EXPECT_EQ(database->count("VELBOHIS", "PROC_ID = 3"), 1);
    EXPECT_EQ(requests("updateTrip"), 2);
    EXPECT_EQ(w->logMessages(),
              (Lines{"Geen systeemvak beschikbaar: het venster blijft zichtbaar", "Ritopdracht ontvangen met nummer 5",
                     "Ritopdracht (status 0) geboekt met ritnummer 1001", "Ritopdracht ontvangen met nummer 6",
                     "Ritopdracht (status 0) geboekt met ritnummer 1002",
                     // A feedback run that reported rows says so, or the buttons would seem to do nothing.
                     "Bezetmeldingen: 1 gemeld", "Factuurmeldingen: 1 gemeld"}));
}

TEST_F(WindowJobs, TicksRunTheJobsTheirSettingsAllow)
{
    auto& s = w->window->settings();
    s.setChecked("AutoIn", true);
    w->armingTimer().fire();
    w->statusFeedbackTimer().fire();  // xBezet off: no status feedback
    w->invoiceFeedbackTimer().fire();
    EXPECT_EQ(requests("updateTrip"), 0);

    w->intakeTimer().fire();
    EXPECT_EQ(database->count("VELBORIT"), 2);
    EXPECT_TRUE(w->intakeTimer().isActive());  // restarted after its run

    s.setChecked("xBezet", true);
    w->statusFeedbackTimer().fire();
    EXPECT_EQ(database->count("VELBOHIS", "PROC_ID = 2"), 1);
    s.setChecked("xFactuur", true);
    w->invoiceFeedbackTimer().fire();
    EXPECT_EQ(database->count("VELBOHIS", "PROC_ID = 3"), 1);

    // AutoIn off: the intake tick runs nothing but still restarts its timer.
    s.setChecked("AutoIn", false);
    const size_t before = standin->requests().size();
    w->intakeTimer().fire();
    EXPECT_EQ(standin->requests().size(), before);
    EXPECT_TRUE(w->intakeTimer().isActive());
}

TEST_F(WindowJobs, ErrorsGoToTheLogAndTheTimerRunsAgain)
{
    w->window->settings().setText("P_SQLSERVER", "no_such_dsn");
    w->window->settings().setChecked("AutoIn", true);
    w->armingTimer().fire();
    w->intakeTimer().fire();
    const Lines lines = w->logMessages();
    ASSERT_EQ(lines.size(), 2u);  // the ride writer connects before it logs the trip
    EXPECT_NE(lines[1].find("Data source name not found"), std::string::npos) << lines[1];
    EXPECT_TRUE(w->intakeTimer().isActive());

    // A failed feedback is said once, as a failed intake is: by the error hook.
    w->window->runStatusFeedbackNow();
    const Lines after = w->logMessages();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2], lines[1]);
}

// The box for a failed trip request holds nothing up: the next intake runs at
// its minute while it is open, a new failure replaces its text, and the text
// is a line in the log too.
TEST_F(WindowJobs, FetchFailureShowsTheBoxWithoutHoldingTheNextIntake)
{
    standin->setScenario(R"({"answers":[{"op":"retrieveTrips","fault":{"faultstring":"Login onbekend"}}]})");
    w->window->settings().setChecked("AutoIn", true);
    w->armingTimer().fire();
    w->intakeTimer().fire();
    const auto boxes = [&] {
        QList<QMessageBox*> open;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                open << box;
        return open;
    };
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0]->windowTitle(), "Velbo Orvanta Soap koppeling");
    EXPECT_EQ(boxes()[0]->text(), "Login onbekend");
    EXPECT_FALSE(boxes()[0]->isModal());
    EXPECT_EQ(w->logMessages().back(), "Login onbekend");

    standin->setScenario(R"({"answers":[{"op":"retrieveTrips","fault":{"faultstring":"Account geblokkeerd"}}]})");
    w->intakeTimer().fire();  // the next minute, the box still open
    EXPECT_EQ(requests("retrieveTrips"), 2);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0]->text(), "Account geblokkeerd");
    EXPECT_EQ(w->logMessages().back(), "Account geblokkeerd");
    boxes()[0]->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(WindowJobs, JobsDueDuringARunFollowItOnce)
{
    // At the first point where the intake lets events through, a tick and two
    // presses arrive; none may start a job inside the running one, each job
    // runs once after it.
    w->window->settings().setChecked("xBezet", true);
    w->window->settings().setChecked("AutoIn", true);
    w->armingTimer().fire();
    bool arrived = false;
    QTimer::singleShot(0, [&] {
        arrived = true;
        EXPECT_TRUE(w->window->jobRunning());
        w->window->findChild<QPushButton*>("HandmatigControleren")->click();
        w->window->findChild<QPushButton*>("BEZET")->click();
        w->statusFeedbackTimer().fire();
    });
    w->window->findChild<QPushButton*>("HandmatigControleren")->click();
    ASSERT_TRUE(arrived) << "the intake let no events through";
    EXPECT_FALSE(w->window->jobRunning());
    EXPECT_EQ(requests("retrieveTrips"), 2);
    EXPECT_EQ(requests("updateTrip"), 1);  // the status press and tick as one
    EXPECT_EQ(database->count("VELBOHIS", "PROC_ID = 2"), 1);
    EXPECT_EQ(database->count("VELBORIT"), 2);
    EXPECT_TRUE(w->statusFeedbackTimer().isActive());  // the timers carry on
}

TEST_F(WindowJobs, IntakeTimerReArmedDuringItsRunIsNotRestartedAtTheEnd)
{
    // A supervisory tick let through by the run arms the stopped timer: the
    // next automatic run counts from then, not from the end of this run.
    auto& s = w->window->settings();
    s.setChecked("AutoIn", true);
    w->armingTimer().fire();
    ASSERT_EQ(w->intakeTimer().starts, 1);
    bool reArmed = false;
    QTimer::singleShot(0, [&] {
        EXPECT_FALSE(w->intakeTimer().isActive());  // stopped for its own run
        s.setText("xInterval", "5");
        w->armingTimer().fire();
        reArmed = w->intakeTimer().isActive();
    });
    w->intakeTimer().fire();
    ASSERT_TRUE(reArmed);
    EXPECT_EQ(database->count("VELBORIT"), 2);
    EXPECT_TRUE(w->intakeTimer().isActive());
    EXPECT_EQ(w->intakeTimer().starts, 2);  // a start now would count the interval afresh
    EXPECT_EQ(w->intakeTimer().interval(), 300000);
}

}  // namespace
