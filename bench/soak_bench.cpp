// Months of running in minutes: the link's shell in virtual time (its
// timers fired by hand, one intake tick a "minute", the feedback ticks every
// tenth) runs the real jobs against the stand-in over HTTPS and SQLite through
// ODBC, a fault in every tenth run (refused connection, 500, a stall cut
// short, the database locked).
// Resident memory and open descriptors after the first 1,000 runs and at the
// end: a link that leaks a kilobyte a run is dead in a month.
//   soak_bench [RUNS]            (default 10,000 intake runs, a tenth as many of each feedback)
#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/settings_map.h"
#include "service/soap_client.h"
#include "shell/link_shell.h"
#include "tests/support/manual_timer.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using Clock = std::chrono::steady_clock;

namespace {

long residentKiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A face that keeps nothing: a soak must not grow in the test's own memory.
struct CountingFace : shell::LinkFace {
    long lines = 0, failedRuns = 0;
    void showLine(const std::string&, bool) override { ++lines; }
    void jobEnded(const shell::JobOutcome& outcome) override { failedRuns += outcome.failed(); }
};

const std::string kTrips = R"("generate":{"count":2,"template":{"StatusCode":0,"DateTime":"2009-12-04T14:30:00",
    "FromAddress":"Stationsplein","FromCity":"Amsterdam","Passengers":[{"GroupSize":2,"Name":"Jansen"}]}})";

}  // namespace

int main(int argc, char** argv)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    test::useTestOdbcConfig();
    // The soak's own data source: a short busy time-out, so a locked database
    // fails the run in a tenth of a second instead of ten, and no sync per
    // commit (this measures what the program keeps, not the disk).
    test::TestDatabase database(test::Engine::SQLite);
    {
        std::ofstream ini(std::string(std::getenv("ODBCSYSINI")) + "/odbc.ini", std::ios::app);
        ini << "\n[orvanta_soak]\nDriver=SQLite3\nDatabase=" << test::TestDatabase::sqlitePath()
            << "\nTimeout=100\nSyncPragma=OFF\n";
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10000;

    for (int i = 0; i < 20; ++i)
        database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                      "VALUES (0, 1, ?, 7, 2.5, 'F')",
                      {std::to_string(100 + i)});

    test::StandIn standin("{" + kTrips + "}");
    const std::string refused = "https://localhost:" + std::to_string(test::closedPort()) + "/WebService.asmx";
    config::SettingsMap settings;
    settings.set("Koppelingsmethode", "1");
    settings.set("P_SQLSERVER", "orvanta_soak");
    settings.set("AutoBevestigen", "TRUE");
    settings.set("AutoIn", "TRUE");
    settings.set("xBezet", "TRUE");
    settings.set("xFactuur", "TRUE");
    // Start and end alike: every feedback run sends its rows again.
    for (const char* s : {"xbss", "xbes", "xfss", "xfes"})
        settings.set(s, "1");
    CountingFace face;
    service::TransportOptions options = test::StandIn::trustingOptions();
    options.stallLimit = std::chrono::seconds(1);
    std::string endpoint = standin.endpoint();
    std::vector<test::ManualTimer*> timers;
    // The link as both faces run it, the health state rewritten after every run.
    test::TempDir stateDir;
    shell::ShellOptions shellOptions;
    shellOptions.makeClient = [&] {
        return service::GetWebServiceSoap(endpoint, std::make_shared<service::SoapClient>(options));
    };
    shellOptions.schedule.makeTimer = [&] {
        auto t = std::make_unique<test::ManualTimer>();
        timers.push_back(t.get());
        return t;
    };
    shellOptions.healthFile = stateDir.file("health");
    shell::LinkShell link(settings, face, shellOptions);
    test::ManualTimer& armingTimer = *timers.at(0);
    test::ManualTimer& intakeTimer = *timers.at(1);
    test::ManualTimer& statusFeedbackTimer = *timers.at(2);
    test::ManualTimer& invoiceFeedbackTimer = *timers.at(3);
    db::Connection locker("locker");
    locker.setBeforeConnect([] { return db::ConnectSpec{{}, "orvanta_soak", {}, {}}; });

    long rss1000 = 0, fds1000 = 0;
    const auto t0 = Clock::now();
    for (int run = 1; run <= runs; ++run) {
        const int fault = run % 10 == 0 ? (run / 10) % 4 : -1;
        endpoint = fault == 0 ? refused : standin.endpoint();
        if (fault == 1)
            standin.setScenario(
                "{" + kTrips
                + R"(,"answers":[{"op":"retrieveTrips","status":500,"times":1,"fault":{"faultcode":"soap:Server","faultstring":"Storing"}}]})");
        else if (fault == 2)
            standin.setScenario("{" + kTrips + R"(,"answers":[{"op":"retrieveTrips","stall":2,"times":1}]})");
        if (fault == 3) {
            locker.begin();
            locker.execDirect("UPDATE KQ_RIT_TELLER SET NEXT_ID = NEXT_ID");  // holds the write lock
        }
        armingTimer.fire();  // arms the other three
        intakeTimer.fire();  // the intake tick
        // 1,000 of each feedback in 10,000 runs (live, the invoice tick comes every 15 minutes).
        if (run % 10 == 0) {
            statusFeedbackTimer.fire();
            invoiceFeedbackTimer.fire();
        }
        if (fault == 3)
            locker.release();
        if (fault == 1 || fault == 2)
            standin.setScenario("{" + kTrips + "}");
        if (run == std::min(1000, runs)) {
            rss1000 = residentKiB();
            fds1000 = openDescriptors();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%d intake runs and %d of each feedback in %.0f s; %ld runs ended on their fault\n", runs, runs / 10,
                seconds, face.failedRuns);
    std::printf("resident memory after 1,000 runs: %ld KiB, at the end: %ld KiB (%+ld KiB)\n", rss1000, residentKiB(),
                residentKiB() - rss1000);
    std::printf("open descriptors after 1,000 runs: %ld, at the end: %d\n", fds1000, openDescriptors());
    std::printf("rides: %d (2 trips, rewritten every run)\n", database.count("VELBORIT"));
    return 0;
}
