// How many times an intake run waits for the dispatch database per trip,
// counted by a relay between the link and the server: a burst after an
// outage books at the speed of the network's round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "config/settings_map.h"
#include "intake/intake_cycle.h"
#include "jobs/database_connections.h"
#include "service/soap_client.h"
#include "tests/support/recording_host.h"
#include "tests/support/standin.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using orvanta::test::Engine;

namespace {

// A new trip: the write lock, the look-up, the ride number, the write and
// the commit; a trip sent again needs no ride number.
constexpr double kMostPerNewTrip = 6;
constexpr double kMostPerResentTrip = 5;

std::string trips(int first, int count)
{
    return "{\"generate\":{\"count\":" + std::to_string(count) + ",\"first_id\":" + std::to_string(first)
         + ",\"template\":{\"StatusCode\":0,\"DateTime\":\"2009-12-04T14:30:00\",\"FromAddress\":\"Stationsplein\","
           "\"FromCity\":\"Amsterdam\",\"ToCity\":\"Utrecht\",\"Price\":12.5,\"Remarks\":\"Rolstoel mee\","
           "\"Passengers\":[{\"GroupSize\":2,\"Name\":\"Jansen\"}]}}}";
}

class RoundTripsTest : public ::testing::TestWithParam<std::tuple<Engine, int>> {
protected:
    Engine engine() const { return std::get<0>(GetParam()); }
    int method() const { return std::get<1>(GetParam()); }

    // The round trips of one intake run of the trips first..first+count-1.
    std::uint64_t run(int first, int count)
    {
        standin->setScenario(trips(first, count));
        const std::string endpoint = standin->endpoint();
        intake::IntakeCycle cycle(
            settings, host, *connections,
            [endpoint] {
                return service::GetWebServiceSoap(endpoint,
                                                  std::make_shared<service::SoapClient>(test::StandIn::trustingOptions()));
            },
            [] { return 42; });
        const std::uint64_t before = relay->roundTrips();
        cycle.run();
        return relay->roundTrips() - before;
    }

    config::SettingsMap settings;
    test::RecordingHost host;
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<test::TcpRelay> relay;
    std::unique_ptr<test::StandIn> standin;
    std::unique_ptr<jobs::DatabaseConnections> connections;
};

TEST_P(RoundTripsTest, ABurstWaitsForTheServerAFewTimesPerTrip)
{
    if (test::skipWithoutEngine(engine()))
        GTEST_SKIP() << "no " << test::engineName(engine()) << " here";
    database = std::make_unique<test::TestDatabase>(engine());
    relay = std::make_unique<test::TcpRelay>(database->serverPort());
    standin = std::make_unique<test::StandIn>();
    connections = std::make_unique<jobs::DatabaseConnections>(settings, host);
    settings.set("Koppelingsmethode", std::to_string(method()));
    settings.set("P_INLOGNAAM", database->user());
    settings.set("P_PASWOORD", database->password());
    if (method() == 1) {
        settings.set("P_SQLSERVER", database->dsnThrough(relay->port()));
    } else {
        settings.set("P_SQLSERVER", "sqlserver.example");
        connections->setPlanningConnectionString(database->connectionStringThrough(relay->port()));
    }

    // The run's fixed part (login, session, preparing) is the same for 10
    // trips and for 20: the difference is what the 10 more trips cost.
    const std::uint64_t new10 = run(1, 10), new20 = run(11, 20);
    const std::uint64_t again10 = run(1, 10), again20 = run(11, 20);
    const double perNew = double(new20 - new10) / 10, perResent = double(again20 - again10) / 10;
    std::printf("%s, link method %d: round trips of a run of 10 / 20 new trips %llu / %llu (%.1f per trip), "
                "sent again %llu / %llu (%.1f per trip)\n",
                test::engineName(engine()), method(), (unsigned long long)new10, (unsigned long long)new20, perNew,
                (unsigned long long)again10, (unsigned long long)again20, perResent);
    EXPECT_LE(perNew, kMostPerNewTrip);
    EXPECT_LE(perResent, kMostPerResentTrip);

    // A trip sent again draws no ride number: the next new trip gets the next one.
    if (method() == 1) {
        const std::int64_t last = database->row("SELECT MAX(RIT) FROM VELBORIT").values[0].toInteger();
        run(31, 1);
        EXPECT_EQ(database->row("SELECT RIT FROM VELBORIT WHERE EXTERN_1 = '31'").values[0].toInteger(), last + 1);
        database->exec("DELETE FROM VELBORIT WHERE EXTERN_1 = '31'");
    }

    // Every trip booked once, however often it came.
    const char* table = method() == 1 ? "VELBORIT" : "planning";
    const char* key = method() == 1 ? "EXTERN_1" : "pla_extern_ritnummer";
    EXPECT_EQ(database->count(table), 30);
    for (int trip = 1; trip <= 30; ++trip) {
        const db::Value id = method() == 1 ? db::Value(std::to_string(trip)) : db::Value(trip);
        EXPECT_EQ(database->count(table, std::string(key) + " = ?", {id}), 1) << "trip " << trip;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RoundTripsTest,
                         ::testing::Combine(::testing::Values(Engine::PostgreSQL, Engine::MariaDB),
                                            ::testing::Values(1, 0)),
                         [](const auto& info) {
                             return std::string(test::engineName(std::get<0>(info.param))) + "_method"
                                  + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
