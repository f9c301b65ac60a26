// One intake run of 1,000 new trips end to end: the stand-in service over
// HTTPS on loopback, link method 1 through ODBC (SQLite, or the test
// PostgreSQL / MariaDB of scripts/test-postgres / test-mariadb), confirmations
// on. Then the parts on their own, to show where the time goes, and the same
// writes done bare on one kept connection.
//   intake_bench [TRIPS] [sqlite|postgresql|mariadb]
#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <QStringList>
#include <cstring>

#include "bench/bench_setup.h"
#include "config/settings_map.h"
#include "db/connection.h"
#include "db/ride_number.h"
#include "db/statement.h"
#include "jobs/database_connections.h"
#include "service/soap_client.h"
#include "shell/link_shell.h"
#include "tests/support/standin.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the monotonic clock, so a change of the system time during a long run can't bend a figure.
// The result is in seconds with fractions.
double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::setUpBenchProcess();
    QCoreApplication app(argc, argv);
    const int trips = argc > 1 ? std::atoi(argv[1]) : 1000;
    const char* engineName = argc > 2 ? argv[2] : "sqlite";
    const std::optional<test::Engine> chosen = bench::benchEngine(engineName);
    if (!chosen)
        return 2;
    const test::Engine engine = *chosen;

    test::TestDatabase database(engine);
    test::StandIn standin("{\"generate\":{\"count\":" + std::to_string(trips)
                          + ",\"template\":{\"StatusCode\":0,\"DateTime\":\"2009-12-04T14:30:00\",\"FromAddress\":"
                            "\"Stationsplein\",\"FromCity\":\"Amsterdam\",\"ToCity\":\"Utrecht\",\"Passengers\":"
                            "[{\"GroupSize\":2,\"Name\":\"Jansen\"}]}}}");
    config::SettingsMap settings;
    settings.set("Koppelingsmethode", "1");
    settings.set("P_SQLSERVER", database.dsn());
    settings.set("P_INLOGNAAM", database.user());
    settings.set("P_PASWOORD", database.password());
    settings.set("AutoBevestigen", "TRUE");
    const auto makeClient = [&] {
        return service::GetWebServiceSoap(standin.endpoint(),
                                          std::make_shared<service::SoapClient>(test::StandIn::trustingOptions()));
    };
    // The run as the link runs it, through its shell; its lines are not kept.
    struct QuietFace : shell::LinkFace {
        void showLine(const std::string&, bool) override {}
    } face;
    shell::ShellOptions options;
    options.makeClient = makeClient;
    shell::LinkShell link(settings, face, options);
    jobs::DatabaseConnections& connections = link.connections();

    const auto t0 = Clock::now();
    link.runOnce(schedule::Job::Intake);
    const double run = secondsSince(t0);
    const int stored = database.count("VELBORIT");

    // The parts alone: a login of its own for every trip (what the run no
    // longer does), and the confirmations.
    const auto t1 = Clock::now();
    for (int i = 0; i < trips; ++i) {
        connections.rideConnection().open();
        connections.rideConnection().release();
    }
    const double connect = secondsSince(t1);
    auto client = makeClient();
    const auto t2 = Clock::now();
    for (int i = 0; i < trips; ++i)
        client->confirmTrip("test", "", i);
    const double confirm = secondsSince(t2);
    const auto t3 = Clock::now();
    auto reply = makeClient()->retrieveTrips("test", "");
    const double retrieve = secondsSince(t3);

    // The same database writes and round trips done bare in one loop on one
    // kept connection: a ride number, one INSERT of the same columns, commit,
    // then confirmTrip; no mapping, no checks, no log.
    test::TestDatabase bareDatabase(engine);
    db::Connection bare("bare");
    bare.setBeforeConnect([&] {
        return db::ConnectSpec{{}, bareDatabase.dsn(), bareDatabase.user(), bareDatabase.password()};
    });
    auto bareClient = makeClient();
    const QStringList columns = {"RIT",        "COMBINEREN", "RC",           "PAX_1",     "PAX_3",        "BEDRAG_1",
                                 "BEDRAG_3",   "BEDRIJF",    "DEBITEUR",     "OPHSTRAAT", "OPHNUMMER",    "OPHSTAD",
                                 "BESTSTRAAT", "BESTNUMMER", "BESTSTAD",     "DATUM",     "TIJDGEVRAAGD", "MUTATIE",
                                 "EXTERN_1",   "EXTERN_2",   "REF_DEBITEUR", "STATUS",    "SOORTVERVOER", "SOORTRIT",
                                 "TOSID",      "VAST_OPH",   "VAST_BST",     "OPMERKING", "MEMO"};
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << "?";
    const std::string insert =
        ("INSERT INTO VELBORIT (" + columns.join(", ") + ") VALUES (" + marks.join(", ") + ")").toStdString();
    const db::DateTime when{2009, 12, 4, 14, 30, 0};
    const db::Value noText = db::Value::null(db::Value::Kind::Text);
    const auto t4 = Clock::now();
    bare.open();
    for (int i = 0; i < trips; ++i) {
        bare.begin();
        const int ride = db::nextRideNumber(bare);
        {
            db::Statement q(bare, insert);
            q.bindAll({ride,
                       "F",
                       "T",
                       2,
                       2,
                       db::Decimal{0, 4},
                       db::Decimal{0, 4},
                       1,
                       0,
                       "Stationsplein",
                       noText,
                       "Amsterdam",
                       noText,
                       noText,
                       "Utrecht",
                       when,
                       when,
                       "04-12-2009 14:30",
                       std::to_string(i + 1),
                       i + 1,
                       noText,
                       "W",
                       "P",
                       "@",
                       "FFFFFFFFFF",
                       noText,
                       noText,
                       noText,
                       "Jansen\r\n"});
            q.execute();
        }
        bare.commit();
        bareClient->confirmTrip("test", "", i + 1);
    }
    bare.release();
    const double bareRun = secondsSince(t4);

    std::printf("intake run on %s: %d trips, %d rides stored, %.2f s = %.0f trips/s\n", engineName, trips, stored, run,
                trips / run);
    std::printf("  retrieveTrips alone:          %6.3f s\n", retrieve);
    std::printf("  a login per trip (not done by the run): %6.3f s (%.2f ms each)\n", connect, 1000 * connect / trips);
    std::printf("  confirmTrip alone:            %6.3f s (%4.1f%% of the run, %.2f ms each)\n", confirm,
                100 * confirm / run, 1000 * confirm / trips);
    std::printf("  the rest (ride number, insert, commit, records): %6.3f s (%4.1f%%)\n", run - confirm - retrieve,
                100 * (run - confirm - retrieve) / run);
    std::printf("bare loop of the same writes and round trips on one kept connection: %.2f s; "
                "the intake run takes %.2fx that (goal <= 1.3x)\n",
                bareRun, run / bareRun);
    return stored == trips ? 0 : 1;
}
