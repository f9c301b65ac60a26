// One intake run of 1,000 new trips end to end: the stand-in service over
// HTTPS on loopback, link method 1 on SQLite through ODBC, confirmations on.
// Then the parts on their own, to show where the time goes.
#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <QDateTime>
#include <QSqlQuery>

#include "config/database_connections.h"
#include "db/connection.h"
#include "db/ride_number.h"
#include "config/settings_map.h"
#include "intake/intake_cycle.h"
#include "service/soap_client.h"
#include "tests/support/recording_host.h"
#include "tests/support/standin.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    test::useTestOdbcConfig();
    QCoreApplication app(argc, argv);
    const int trips = argc > 1 ? std::atoi(argv[1]) : 1000;

    test::TestDatabase database(test::Engine::SQLite);
    test::StandIn standin("{\"generate\":{\"count\":" + std::to_string(trips)
                          + ",\"template\":{\"StatusCode\":0,\"DateTime\":\"2009-12-04T14:30:00\",\"FromAddress\":"
                            "\"Stationsplein\",\"FromCity\":\"Amsterdam\",\"ToCity\":\"Utrecht\",\"Passengers\":"
                            "[{\"GroupSize\":2,\"Name\":\"Jansen\"}]}}}");
    config::SettingsMap settings;
    settings.set("Koppelingsmethode", "1");
    settings.set("P_SQLSERVER", database.dsn());
    settings.set("AutoBevestigen", "TRUE");
    test::RecordingHost host;
    config::DatabaseConnections connections(settings, host);
    const auto makeClient = [&] {
        return service::GetWebServiceSoap(false, standin.endpoint(),
                                          std::make_shared<service::SoapClient>(test::StandIn::trustingOptions()));
    };

    intake::IntakeCycle cycle(settings, host, connections, makeClient);
    const auto t0 = Clock::now();
    cycle.Rittenophalen();
    const double run = secondsSince(t0);
    const int stored = database.count("VELBORIT");

    // The parts alone: connecting as the writer does for every trip, and the confirmations.
    const auto t1 = Clock::now();
    for (int i = 0; i < trips; ++i) {
        connections.myLocalOne().open();
        connections.myLocalOne().close();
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

    // The same database writes and round trips done bare in one loop: per trip
    // connect, a ride number, one INSERT of the same columns, commit,
    // disconnect, then confirmTrip; no mapping, no checks, no log.
    test::TestDatabase bareDatabase(test::Engine::SQLite);
    db::Connection bare("bare");
    bare.setBeforeConnect([&] { return db::ConnectSpec{{}, bareDatabase.dsn(), {}, {}}; });
    auto bareClient = makeClient();
    const QStringList columns = {"RIT", "COMBINEREN", "RC", "PAX_1", "PAX_3", "BEDRAG_1", "BEDRAG_3", "BEDRIJF",
                                 "DEBITEUR", "OPHSTRAAT", "OPHNUMMER", "OPHSTAD", "BESTSTRAAT", "BESTNUMMER",
                                 "BESTSTAD", "DATUM", "TIJDGEVRAAGD", "MUTATIE", "EXTERN_1", "EXTERN_2",
                                 "REF_DEBITEUR", "STATUS", "SOORTVERVOER", "SOORTRIT", "TOSID", "VAST_OPH",
                                 "VAST_BST", "OPMERKING", "MEMO"};
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << "?";
    const QString insert = "INSERT INTO VELBORIT (" + columns.join(", ") + ") VALUES (" + marks.join(", ") + ")";
    const QDateTime when(QDate(2009, 12, 4), QTime(14, 30));
    const auto t4 = Clock::now();
    for (int i = 0; i < trips; ++i) {
        bare.begin();
        const int ride = db::nextRideNumber(bare);
        {
            QSqlQuery q = bare.prepare(insert);
            const QVariantList values = {ride, "F", "T", 2, 2, 0.0, 0.0, 1, 0, "Stationsplein", "", "Amsterdam", "",
                                         "", "Utrecht", when, when, "04-12-2009 14:30", QString::number(i + 1),
                                         i + 1, "", "W", "P", "@", "FFFFFFFFFF", "", "", "", "Jansen\r\n"};
            for (int k = 0; k < values.size(); ++k)
                q.bindValue(k, values[k]);
            db::Connection::exec(q);
        }
        bare.commit();
        bare.close();
        bareClient->confirmTrip("test", "", i + 1);
    }
    const double bareRun = secondsSince(t4);

    std::printf("intake run: %d trips, %d rides stored, %.2f s = %.0f trips/s\n", trips, stored, run, trips / run);
    std::printf("  retrieveTrips alone:          %6.3f s\n", retrieve);
    std::printf("  connect+close per trip alone: %6.3f s (%4.1f%% of the run, %.2f ms each)\n", connect,
                100 * connect / run, 1000 * connect / trips);
    std::printf("  confirmTrip alone:            %6.3f s (%4.1f%% of the run, %.2f ms each)\n", confirm,
                100 * confirm / run, 1000 * confirm / trips);
    std::printf("  the rest (ride number, insert, commit, records): %6.3f s (%4.1f%%)\n",
                run - connect - confirm - retrieve, 100 * (run - connect - confirm - retrieve) / run);
    std::printf("bare loop of the same writes and round trips: %.2f s; the intake run takes %.2fx that (goal <= 1.3x)\n",
                bareRun, run / bareRun);
    return stored == trips ? 0 : 1;
}
