// The trip journal's cost and speed:
//  1. one intake run of TRIPS new trips through the link's shell (stand-in over
//     HTTPS, link method 1 through ODBC, confirmations on), with and without
//     the journal, rounds taken in turn; and the journal's own write alone;
//  2. look-ups by trip and by ride number on a journal of EVENTS events (90
//     days of a busy customer), opened afresh for each as `orvanta-tool trip` does.
//   journal_bench [TRIPS] [sqlite|postgresql|mariadb] [EVENTS]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench/bench_setup.h"
#include "config/settings_map.h"
#include "service/soap_client.h"
#include "shell/link_shell.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"
#include "tripjournal/trip_journal.h"

using namespace orvanta;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string scenario(int trips, int firstId)
{
    return "{\"generate\":{\"count\":" + std::to_string(trips) + ",\"first_id\":" + std::to_string(firstId)
         + ",\"template\":{\"StatusCode\":0,\"DateTime\":\"2009-12-04T14:30:00\",\"FromAddress\":"
           "\"Stationsplein\",\"FromCity\":\"Amsterdam\",\"ToCity\":\"Utrecht\",\"Passengers\":"
           "[{\"GroupSize\":2,\"Name\":\"Jansen\"}]}}}";
}

}  // namespace

int main(int argc, char** argv)
{
    bench::setUpBenchProcess();
    QCoreApplication app(argc, argv);
    const int trips = argc > 1 ? std::atoi(argv[1]) : 1000;
    const char* engineName = argc > 2 ? argv[2] : "sqlite";
    const int eventCount = argc > 3 ? std::atoi(argv[3]) : 500000;
    const std::optional<test::Engine> chosen = bench::benchEngine(engineName);
    if (!chosen)
        return 2;
    const test::Engine engine = *chosen;
    test::TempDir dir;

    // 1. The intake run with and without the journal, in turn, each on new trips.
    test::StandIn standin(scenario(trips, 1));
    std::vector<double> without, with, journalOnly;
    for (int round = 0; round < 6; ++round) {
        const bool journal = round % 2 == 1;
        test::TestDatabase database(engine);
        standin.setScenario(scenario(trips, 1 + round * trips));
        config::SettingsMap settings;
        settings.set("Koppelingsmethode", "1");
        settings.set("P_SQLSERVER", database.dsn());
        settings.set("P_INLOGNAAM", database.user());
        settings.set("P_PASWOORD", database.password());
        settings.set("AutoBevestigen", "TRUE");
        struct QuietFace : shell::LinkFace {
            void showLine(const std::string&, bool) override {}
        } face;
        shell::ShellOptions options;
        options.makeClient = [&] {
            return service::GetWebServiceSoap(standin.endpoint(),
                                              std::make_shared<service::SoapClient>(test::StandIn::trustingOptions()));
        };
        if (journal)
            options.journalFile = dir.file("intake.sqlite");
        shell::LinkShell link(settings, face, options);
        const auto t0 = Clock::now();
        const shell::JobOutcome outcome = link.runOnce(schedule::Job::Intake);
        (journal ? with : without).push_back(secondsSince(t0));
        if (outcome.intake.booked != trips) {
            std::fprintf(stderr, "booked %d of %d: %s\n", outcome.intake.booked, trips, outcome.error.c_str());
            return 1;
        }
        if (journal) {
            // The same events once more, written alone: the journal's own share.
            tripjournal::TripJournal alone(dir.file("alone.sqlite"), tripjournal::TripJournal::Mode::Write);
            const auto t1 = Clock::now();
            alone.append({0, "Ritten ophalen", "bench", {}, {}, ""}, outcome.intake.events);
            journalOnly.push_back(secondsSince(t1));
        }
    }
    const double a = median(without), b = median(with);
    std::printf("intake of %d trips on %s: without journal %.3f s, with %.3f s (median of 3 each): %+.1f %%\n", trips,
                engineName, a, b, (b / a - 1) * 100);
    std::printf("the run's %d events written alone: %.4f s (%.2f %% of the run)\n", 3 * trips, median(journalOnly),
                median(journalOnly) / a * 100);

    // 2. A journal of 90 days: runs of 60 events each, trips of 3 events, ride numbers from 100000.
    const auto file = dir.file("ninety-days.sqlite");
    const auto day0 = std::chrono::system_clock::now() - std::chrono::days(90);
    const int tripsInJournal = eventCount / 3;
    {
        tripjournal::TripJournal journal(file, tripjournal::TripJournal::Mode::Write);
        const auto t0 = Clock::now();
        jobs::TripEvents run;
        for (int trip = 0; trip < tripsInJournal; ++trip) {
            const auto at = day0 + std::chrono::seconds(trip * (90 * 86400LL / tripsInJournal));
            jobs::TripEvent fetched(at, jobs::TripEventKind::Fetched, 1000000 + trip);
            fetched.tripTime = "2027-01-09 09:02";
            fetched.from = "Stationsplein 1, Amsterdam";
            fetched.to = "Utrecht";
            fetched.passengers = "Jansen";
            fetched.trip = scenario(1, trip);  // a trip's size of JSON
            jobs::TripEvent booked(at, jobs::TripEventKind::Booked, 1000000 + trip);
            booked.ride = std::to_string(100000 + trip);
            jobs::TripEvent confirmed(at, jobs::TripEventKind::Confirmed, 1000000 + trip);
            confirmed.code = 100;
            run.insert(run.end(), {fetched, booked, confirmed});
            if (run.size() >= 60) {
                journal.append({0, "Ritten ophalen", "bench", at, at, ""}, run);
                run.clear();
            }
        }
        if (!run.empty())
            journal.append({0, "Ritten ophalen", "bench", day0, day0, ""}, run);
        std::printf("journal of %lld events made in %.1f s, %lld pages\n", (long long)journal.eventCount(),
                    secondsSince(t0), (long long)journal.space().pages);
    }
    std::mt19937 random(7);
    std::vector<double> byTrip, byRide;
    for (int i = 0; i < 200; ++i) {
        const int trip = int(random() % unsigned(tripsInJournal));
        const auto t0 = Clock::now();
        {
            tripjournal::TripJournal journal(file, tripjournal::TripJournal::Mode::Read);
            if (journal.history(1000000 + trip).size() != 3)
                return 1;
        }
        byTrip.push_back(secondsSince(t0));
        const auto t1 = Clock::now();
        {
            tripjournal::TripJournal journal(file, tripjournal::TripJournal::Mode::Read);
            const auto found = journal.tripOfRide(std::to_string(100000 + trip));
            if (found != 1000000 + trip || journal.history(*found).size() != 3)
                return 1;
        }
        byRide.push_back(secondsSince(t1));
    }
    std::printf("look-up by trip: median %.2f ms, slowest %.2f ms; by ride number: median %.2f ms, slowest %.2f ms\n",
                median(byTrip) * 1000, *std::max_element(byTrip.begin(), byTrip.end()) * 1000, median(byRide) * 1000,
                *std::max_element(byRide.begin(), byRide.end()) * 1000);
    const auto t2 = Clock::now();
    {
        tripjournal::TripJournal journal(file, tripjournal::TripJournal::Mode::Read);
        journal.trips(std::chrono::system_clock::now() - std::chrono::days(1), false);
    }
    std::printf("today's trips (the window's list): %.2f ms\n", secondsSince(t2) * 1000);
    return 0;
}
