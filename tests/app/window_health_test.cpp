// What the window keeps for `orvanta-tool status` and shows in its tray
// tooltip: the real jobs against SQLite and the stand-in service.
#include <QPushButton>

#include <gtest/gtest.h>

#include "eventlog/log_line.h"
#include "shell/health_state.h"
#include "tests/app/window_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using orvanta::test::StandIn;
using orvanta::test::WindowUnderTest;

// Runs the intake and then the status feedback by clicking their buttons, and checks the tooltip,
// the health file, the day's log file and the window's log after them.
TEST(WindowHealth, AnIntakeThatSucceededShowsInTheTooltipAndTheHealthState)
{
    test::TempDir dir;
    test::TestDatabase database(test::Engine::SQLite);
    database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                  "VALUES (0, 1, '5', 77, 12.5, 'F-77')");
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    // A fixed moment, 09:00 on 16 December 2026. It makes the time in the tooltip, lastSuccess and
    // the date in the log file's name predictable.
    const auto at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{9};
    WindowUnderTest w(
        &standin, [at] { return at; },
        [&](shell::ShellOptions& services) {
            // Health file and log folder lie in the temporary folder. The settings path is only a
            // text that has to come back from the health state.
            services.healthFile = dir.file("health");
            services.logFolder = dir.file("log");
            services.settingsFile = "/srv/klant/MorlekOrvanta.xml";
        });
    auto& s = w.window->settings();
    s.setChoice("Koppelingsmethode", 1);
    s.setText("P_SQLSERVER", database.dsn());
    s.setText("xbss", "1");
    s.setText("xbes", "2");
    // Taken before the first job, so the check below shows that the tooltip is extended and not
    // replaced.
    const QString before = w.window->trayIcon().toolTip();

    w.window->findChild<QPushButton*>("HandmatigControleren")->click();
    const QString tip = w.window->trayIcon().toolTip();
    EXPECT_TRUE(tip.startsWith(before)) << tip.toStdString();
    // The first 19 characters of a log line are its date and time, "dd-mm-yyyy hh:nn:ss", without
    // the " - " that follows.
    EXPECT_TRUE(tip.contains(QString::fromStdString(eventlog::logLine(at, "").substr(0, 19)))) << tip.toStdString();

    w.window->findChild<QPushButton*>("BEZET")->click();
    // Read after both clicks, so one file must hold the outcome of the two jobs.
    const auto state = shell::HealthState::readFrom(dir.file("health"));
    EXPECT_EQ(state.settingsFile, "/srv/klant/MorlekOrvanta.xml");
    EXPECT_EQ(state.of(schedule::Job::Intake).lastOutcome, "Ritten ophalen: 1 geboekt, 0 geannuleerd");
    EXPECT_EQ(state.of(schedule::Job::Intake).lastSuccess, at);
    EXPECT_EQ(state.of(schedule::Job::StatusFeedback).lastOutcome, "Bezetmeldingen: 1 gemeld");
    // The invoice feedback was not started, so it has no last run.
    EXPECT_FALSE(state.of(schedule::Job::InvoiceFeedback).lastRun);

    // The reported row is in the day's file and in the window's log.
    const std::string file = test::readFile(dir.file("log") / "orvanta-2026-12-16.log");
    EXPECT_NE(file.find(" - Bezetmeldingen: 1 gemeld\n"), std::string::npos) << file;
    EXPECT_EQ(w.logMessages().back(), "Bezetmeldingen: 1 gemeld");
}

// A refusal (a code other than 100) writes nothing in the log, as ever, but
// it is no success: the health state says so and the tooltip stays.
TEST(WindowHealth, ARefusedFetchLeavesTheTooltipAndRecordsTheFailure)
{
    test::TempDir dir;
    StandIn standin(R"({"code":3,"trips":[]})");
    // An empty clock leaves the shell's own in place; this test compares no times.
    WindowUnderTest w(&standin, {}, [&](shell::ShellOptions& services) { services.healthFile = dir.file("health"); });
    const QString before = w.window->trayIcon().toolTip();
    w.window->findChild<QPushButton*>("HandmatigControleren")->click();
    // The tooltip must stay equal to the text from before the click, as it tells of successes
    // only.
    EXPECT_EQ(w.window->trayIcon().toolTip(), before);
    const auto state = shell::HealthState::readFrom(dir.file("health"));
    EXPECT_TRUE(state.of(schedule::Job::Intake).lastFailed);
    EXPECT_EQ(state.of(schedule::Job::Intake).lastOutcome, "Ritten ophalen: fout: de service gaf antwoordcode 3");
    // The failed run is recorded with its answer code, yet it must not fill in a time of success.
    EXPECT_FALSE(state.of(schedule::Job::Intake).lastSuccess);
}

// A trip that keeps failing: the tray's sign and the tooltip's count while it
// fails, one notice when it starts and one when all is well again, and one
// line each in the log, however many runs see it.
TEST(WindowHealth, AFailingTripShowsInTheTrayOncePerChangeNotOncePerRun)
{
    test::TempDir dir;
    test::TestDatabase database(test::Engine::SQLite);
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}],
                        "confirm_codes":{"5":300}})");
    WindowUnderTest w(&standin, {}, [&](shell::ShellOptions& services) {
        services.healthFile = dir.file("health");
        services.journalFile = dir.file("ritten.sqlite");
    });
    std::vector<std::string> notices;
    w.window->notify = [&](const QString& title, const QString&) { notices.push_back(title.toStdString()); };
    auto& s = w.window->settings();
    s.setChoice("Koppelingsmethode", 1);
    s.setText("P_SQLSERVER", database.dsn());
    s.setChecked("AutoBevestigen", true);
    auto* intake = w.window->findChild<QPushButton*>("HandmatigControleren");
    for (int run = 0; run < 3; ++run)
        intake->click();
    EXPECT_TRUE(w.window->trayWarns());
    EXPECT_TRUE(w.window->trayIcon().toolTip().endsWith("\n1 rit mislukt"))
        << w.window->trayIcon().toolTip().toStdString();
    EXPECT_EQ(notices, (std::vector<std::string>{"Ritten mislukken"}));
    EXPECT_EQ(shell::HealthState::readFrom(dir.file("health")).failingTrips, 1);

    standin.setScenario(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    intake->click();
    intake->click();
    EXPECT_FALSE(w.window->trayWarns());
    EXPECT_FALSE(w.window->trayIcon().toolTip().contains("mislukt"));
    EXPECT_EQ(notices, (std::vector<std::string>{"Ritten mislukken", "Alle ritten weer in orde"}));
    int started = 0, ended = 0;
    for (const auto& line : w.logMessages()) {
        started += line == "Rit 5 mislukt: bevestiging geweigerd: code 300";
        ended += line == "Rit 5 mislukt niet meer";
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(shell::HealthState::readFrom(dir.file("health")).failingTrips, 0);
}
