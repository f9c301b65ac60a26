// The feedback ticks of `orvanta-tool serve` on real timers in shortened time:
// a tick that falls due while another job runs is not lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/serve_run.h"

using orvanta::test::ServeRun;
using orvanta::test::StandIn;
using orvanta::test::TempDir;
using orvanta::test::TestDatabase;

namespace {

// Feedback reports for this trip, as the stand-in received them.
int reports(const StandIn& s, const std::string& tripId)
{
    int n = 0;
    for (const auto& r : s.requests())
        n += r.op == "updateTrip" && r.body.find("<TripId>" + tripId + "</TripId>") != std::string::npos;
    return n;
}

TEST(ServeTicks, EveryFeedbackTickOfThirtyMinutesRunsAlsoWhenItFallsDueDuringAnotherJob)
{
    constexpr int minuteMs = 300;
    TestDatabase database(orvanta::test::Engine::SQLite);
    // Each run finds its row again (end status = start status): one report per run.
    database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                  "VALUES (0, 1, '41', NULL, NULL, 'Rit gereden'), (0, 3, '42', 88001, 42.5, 'Factuur 88001')");
    // The first invoice report takes 8 minutes: the invoice job of minute 15 still
    // runs when the status tick of minute 20 falls due.
    StandIn standin(R"({"trips":[],"answers":[{"op":"updateTrip","match":{"TripId":"42"},"times":1,"delay":)"
                    + std::to_string(8 * minuteMs / 1000.0) + "}]}");
    TempDir dir;
    auto s = orvanta::test::baseSettings(database);
    s.insert({{"xInterval", "600"},
              {"xBezet", "1"},
              {"xbss", "1"},
              {"xbes", "1"},
              {"xFactuur", "1"},
              {"xfss", "3"},
              {"xfes", "3"}});
    orvanta::test::writeSettings(dir.file("s.xml"), s);

    ServeRun serve(orvanta::test::endpointArgs(standin, dir.file("s.xml")),
                   {{"ORVANTA_MINUTE_MS", std::to_string(minuteMs)}});
    ASSERT_TRUE(serve.waitForLog("Automatische verwerking gestart")) << serve.err();
    // Status at 10, 20 and 30, invoices at 15 and 30; all in by minute 36, when a
    // lost tick's job could not yet have come back with the status tick of minute 40.
    const bool allIn = orvanta::test::waitUntil(
        [&] { return reports(standin, "41") >= 3 && reports(standin, "42") >= 2; },
        std::chrono::milliseconds(36 * minuteMs));
    if (orvanta::test::underWine())
        GTEST_SKIP() << "Wine gives a process without a console no Ctrl+Break: the stop is the service test's";
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.out() << serve.err();

    EXPECT_TRUE(allIn);
    EXPECT_EQ(reports(standin, "41"), 3) << "status feedback runs";
    EXPECT_EQ(reports(standin, "42"), 2) << "invoice feedback runs";
    EXPECT_EQ(standin.requests().size(), 5u) << serve.out();
}

}  // namespace
