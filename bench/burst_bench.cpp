// A burst of trips booked by the link's own intake (link method 1) through a
// loopback relay that adds a set latency to every round trip and counts them,
// beside the floor (one INSERT and COMMIT per trip through the same driver)
// and the bare loop (the link's SQL for a new trip on one kept connection) in
// the same run; the figures of bench/README.md.
//   burst_bench [TRIPS] [LATENCY_MS ...]      PostgreSQL and MariaDB (the servers
//                                            of $ORVANTA_TEST_PG_DIR / _MARIADB_DIR)
//   burst_bench --sqlite-calls [TRIPS]       ODBC calls per trip on SQLite
// bench/burst-bench starts durable servers of its own and runs both.
#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "config/settings_map.h"
#include "db/connection.h"
#include "db/ride_number.h"
#include "db/statement.h"
#include "db/write_transaction.h"
#include "service/soap_client.h"
#include "shell/link_shell.h"
#include "tests/support/standin.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string trips(int first, int count)
{
    return "{\"generate\":{\"count\":" + std::to_string(count) + ",\"first_id\":" + std::to_string(first)
         + ",\"template\":{\"StatusCode\":0,\"DateTime\":\"2009-12-04T14:30:00\",\"FromAddress\":\"Stationsplein\","
           "\"FromCity\":\"Amsterdam\",\"ToCity\":\"Utrecht\",\"Passengers\":[{\"GroupSize\":2,\"Name\":\"Jansen\"}]}}"
           "}";
}

struct QuietFace : shell::LinkFace {
    void showLine(const std::string&, bool) override {}
};

// The link as it runs: its shell, the stand-in's trips, the database by a
// data source name. Confirmations off: the database's part is measured.
class Link {
public:
    Link(test::StandIn& standin, const std::string& dsn, const test::TestDatabase& database)
    {
        settings_.set("Koppelingsmethode", "1");
        settings_.set("P_SQLSERVER", dsn);
        settings_.set("P_INLOGNAAM", database.user());
        settings_.set("P_PASWOORD", database.password());
        settings_.set("AutoBevestigen", "FALSE");
        shell::ShellOptions options;
        const std::string endpoint = standin.endpoint();
        options.makeClient = [endpoint] {
            return service::GetWebServiceSoap(endpoint,
                                              std::make_shared<service::SoapClient>(test::StandIn::trustingOptions()));
        };
        link_ = std::make_unique<shell::LinkShell>(settings_, face_, options);
    }
    void run() { link_->runOnce(schedule::Job::Intake); }

private:
    config::SettingsMap settings_;
    QuietFace face_;
    std::unique_ptr<shell::LinkShell> link_;
};

const QStringList kColumns = {"RIT",        "COMBINEREN", "RC",           "PAX_1",     "PAX_3",        "BEDRAG_1",
                              "BEDRAG_3",   "BEDRIJF",    "DEBITEUR",     "OPHSTRAAT", "OPHNUMMER",    "OPHSTAD",
                              "BESTSTRAAT", "BESTNUMMER", "BESTSTAD",     "DATUM",     "TIJDGEVRAAGD", "MUTATIE",
                              "EXTERN_1",   "EXTERN_2",   "REF_DEBITEUR", "STATUS",    "SOORTVERVOER", "SOORTRIT",
                              "TOSID",      "VAST_OPH",   "VAST_BST",     "OPMERKING", "MEMO"};

std::string insertSql()
{
    QStringList marks;
    for (int i = 0; i < kColumns.size(); ++i)
        marks << "?";
    return ("INSERT INTO VELBORIT (" + kColumns.join(", ") + ") VALUES (" + marks.join(", ") + ")").toStdString();
}

std::vector<db::Value> rideValues(int ride, int trip)
{
    const db::DateTime when{2009, 12, 4, 14, 30, 0};
    const db::Value none = db::Value::null(db::Value::Kind::Text);
    return {ride,
            "F",
            "T",
            2,
            2,
            db::Decimal{0, 4},
            db::Decimal{0, 4},
            1,
            0,
            "Stationsplein",
            none,
            "Amsterdam",
            none,
            none,
            "Utrecht",
            when,
            when,
            "04-12-2009 14:30",
            std::to_string(trip),
            trip,
            none,
            "W",
            "P",
            "@",
            "FFFFFFFFFF",
            none,
            none,
            none,
            "Jansen\r\n"};
}

db::Connection& kept(db::Connection& c, const std::string& dsn, const test::TestDatabase& database)
{
    c.setBeforeConnect([&, dsn] { return db::ConnectSpec{{}, dsn, database.user(), database.password()}; });
    c.open();
    return c;
}

// One INSERT and COMMIT per trip.
void floorLoop(const std::string& dsn, const test::TestDatabase& database, int first, int count)
{
    db::Connection c("floor");
    kept(c, dsn, database);
    const std::string insert = insertSql();
    for (int i = 0; i < count; ++i) {
        c.begin();
        db::KeptStatement q(c, insert);
        q->bindAll(rideValues(first + i, first + i));
        q->execute();
        c.commit();
    }
    c.release();
}

// The link's SQL for a new trip: the write lock, the look-up, the ride
// number, the INSERT and the COMMIT, with nothing around them.
void bareLoop(const std::string& dsn, const test::TestDatabase& database, int first, int count)
{
    db::Connection c("bare");
    kept(c, dsn, database);
    const std::string insert = insertSql();
    for (int i = 0; i < count; ++i) {
        const std::string trip = std::to_string(first + i);
        db::inWriteLockedTransaction(c, "VELBORIT", {}, [&] {
            // The look-up draws the number where the engine can (as the writer does).
            const std::optional<std::string> number = db::rideNumberSubquery(c);
            std::optional<int> ride;
            {
                db::KeptStatement look(c, number ? "SELECT MIN(RIT), " + *number + " FROM VELBORIT WHERE EXTERN_1 = ?"
                                                 : std::string("SELECT MIN(RIT) FROM VELBORIT WHERE EXTERN_1 = ?"));
                look->bind(0, trip);
                look->execute();
                if (look->next() && number)
                    ride = int(look->value(1).toInteger());
            }
            if (!ride)
                ride = db::nextRideNumber(c);
            db::KeptStatement q(c, insert);
            q->bindAll(rideValues(*ride, first + i));
            q->execute();
            return true;
        });
    }
    c.release();
}

struct Figures {
    double perTrip = 0;  // round trips
    double tripsPerSecond = 0;
};

template <typename Run>
Figures measure(test::TcpRelay& relay, int count, Run&& run)
{
    const std::uint64_t before = relay.roundTrips();
    const auto t0 = Clock::now();
    run();
    const double seconds = secondsSince(t0);
    return {double(relay.roundTrips() - before) / count, count / seconds};
}

int serverBench(int count, const std::vector<int>& latencies)
{
    std::printf("%d trips a run; durable servers: %s\n", count,
                std::getenv("ORVANTA_DURABLE_SERVERS") ? "yes" : "no (the test servers: fsync off)");
    for (const test::Engine engine : {test::Engine::PostgreSQL, test::Engine::MariaDB}) {
        if (test::skipWithoutEngine(engine)) {
            std::printf("%s: no server\n", test::engineName(engine));
            continue;
        }
        for (const int ms : latencies) {
            test::TestDatabase database(engine);
            test::TcpRelay relay(database.serverPort(), std::chrono::milliseconds(ms));
            const std::string dsn = database.dsnThrough(relay.port());
            test::StandIn standin(trips(1, count));
            Link link(standin, dsn, database);
            const Figures fresh = measure(relay, count, [&] { link.run(); });
            const Figures again = measure(relay, count, [&] { link.run(); });
            const int stored = database.count("VELBORIT");
            const Figures floor = measure(relay, count, [&] { floorLoop(dsn, database, 1000000, count); });
            const Figures bare = measure(relay, count, [&] { bareLoop(dsn, database, 2000000, count); });
            std::printf("%-10s %2d ms: link new %5.2f rt/trip %7.1f trips/s | re-sent %5.2f rt/trip %7.1f trips/s | "
                        "bare loop %5.2f rt/trip %7.1f trips/s | floor %5.2f rt/trip %7.1f trips/s | "
                        "floor/link %.2fx, bare/link %.2fx%s\n",
                        test::engineName(engine), ms, fresh.perTrip, fresh.tripsPerSecond, again.perTrip,
                        again.tripsPerSecond, bare.perTrip, bare.tripsPerSecond, floor.perTrip, floor.tripsPerSecond,
                        floor.tripsPerSecond / fresh.tripsPerSecond, bare.tripsPerSecond / fresh.tripsPerSecond,
                        stored == count ? "" : " (NOT every trip booked once)");
            std::fflush(stdout);
        }
    }
    return 0;
}

// ODBC calls the driver manager traced, per trip: the difference between a
// run of 2N and one of N new trips, then of the same trips sent again.
int sqliteCalls(int count)
{
    test::TempDir dir;
    const std::string trace = (dir.path() / "trace.log").string();
    std::ofstream(std::string(std::getenv("ODBCSYSINI")) + "/odbcinst.ini", std::ios::app)
        << "\n[ODBC]\nTrace=Yes\nTraceFile=" << trace << "\n";
    const auto calls = [&] {
        std::ifstream in(trace);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("\tEntry:") != std::string::npos || line.find(" Entry:") != std::string::npos;
        return n;
    };
    test::TestDatabase database(test::Engine::SQLite);
    test::StandIn standin;
    Link link(standin, database.dsn(), database);
    const auto run = [&](int first, int n) {
        standin.setScenario(trips(first, n));
        const std::size_t before = calls();
        link.run();
        return calls() - before;
    };
    const std::size_t new1 = run(1, count), new2 = run(count + 1, 2 * count);
    const std::size_t again1 = run(1, count), again2 = run(count + 1, 2 * count);
    std::printf("SQLite: ODBC calls per new trip %.1f, per re-sent trip %.1f (runs of %d and %d trips)\n",
                double(new2 - new1) / count, double(again2 - again1) / count, count, 2 * count);
    return database.count("VELBORIT") == 3 * count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::setUpBenchProcess();
    QCoreApplication app(argc, argv);
    if (argc > 1 && !std::strcmp(argv[1], "--sqlite-calls"))
        return sqliteCalls(argc > 2 ? std::atoi(argv[2]) : 100);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::vector<int> latencies;
    for (int i = 2; i < argc; ++i)
        latencies.push_back(std::atoi(argv[i]));
    if (latencies.empty())
        latencies = {0, 5};
    return serverBench(count, latencies);
}
