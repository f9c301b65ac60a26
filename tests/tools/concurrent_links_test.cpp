// Several links writing into one dispatch database at the same time (the
// window and the service, an operator's intake beside them): every trip is
// booked once and every history row reported once. Real orvanta-tool
// processes, started together, on every engine of the matrix.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "db/connection.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"
#include "tests/support/tool_run.h"

using namespace orvanta;
using orvanta::test::Engine;
using orvanta::test::StandIn;
using orvanta::test::TestDatabase;
using orvanta::test::ToolRun;

namespace {

constexpr int kTrips = 150;
constexpr int kLinks = 3;

std::string tripsScenario()
{
    std::string trips;
    // The ids run from 7001 to 7150, so they are distinct and COUNT(DISTINCT ...) can be held
    // against kTrips. The comma goes in front of each trip but the first, which keeps the list
    // valid JSON.
    for (int i = 1; i <= kTrips; ++i)
        trips += (i > 1 ? "," : "") + std::string(R"({"TripId":)") + std::to_string(7000 + i)
               + R"(,"StatusCode":0,"DateTime":"2024-05-01T08:15:00","Price":10.5,)"
               + R"("Passengers":[{"GroupSize":1,"Name":"Reiziger"}]})";
    return "{\"trips\":[" + trips + "]}";
}

// Where the links run: on one machine they share the lock files; on
// several, only the database's own lock stands between them.
enum class Machines { One, Several };

// Runs the same command as `kLinks` processes started together.
std::vector<ToolRun> atOnce(const std::vector<std::string>& args, Machines machines)
{
    // Declared before the futures, so destroyed after them: a future from std::async waits in its
    // destructor, and the lock folders therefore outlast the processes even when get() throws.
    std::vector<std::unique_ptr<test::TempDir>> lockFolders;
    std::vector<std::future<ToolRun>> running;
    for (int i = 0; i < kLinks; ++i) {
        // Stays empty for Machines::One, so no process is given a lock folder of its own.
        std::vector<std::string> environment;
        if (machines == Machines::Several) {
            lockFolders.push_back(std::make_unique<test::TempDir>());
            environment.push_back("ORVANTA_LOCK_DIR=" + lockFolders.back()->path().string());
        }
        // launch::async is needed: under the default policy a call may be deferred until get(),
        // and the processes would then run one after another. The lambda copies the environment
        // because that vector ends with the loop pass.
        running.push_back(
            std::async(std::launch::async, [args, environment] { return test::runTool(args, {}, environment); }));
    }
    std::vector<ToolRun> runs;
    for (auto& r : running)
        runs.push_back(r.get());
    return runs;
}

// The job comes first and, for feedback, its kind directly after it; callers append their settings
// behind the options.
std::vector<std::string> serviceArgs(const std::string& job, const StandIn& standin)
{
    std::vector<std::string> a = {job};
    if (job == "feedback")
        a.push_back("status");
    // A braced list in a range-for needs one element type, hence the std::string around the
    // literals.
    for (const std::string& s : {std::string("--endpoint"), standin.endpoint(), std::string("--ca-file"),
                                 std::string(ORVANTA_TEST_PKI_DIR "/ca.pem")})
        a.push_back(s);
    return a;
}

class ConcurrentLinks : public ::testing::TestWithParam<std::tuple<Engine, Machines>> {
protected:
    Engine engine() const { return std::get<0>(GetParam()); }
    Machines machines() const { return std::get<1>(GetParam()); }

    // GTEST_SKIP returns from here and gtest then leaves out the test body, so a body can use the
    // database pointer without checking it.
    void SetUp() override
    {
        if (test::skipWithoutEngine(engine()))
            GTEST_SKIP() << "engine not available here";
        database = std::make_unique<TestDatabase>(engine());
    }

    std::vector<std::string> rideSettings() const
    {
        return {"Koppelingsmethode=1", "P_SQLSERVER=" + database->dsn(), "P_INLOGNAAM=" + database->user(),
                "P_PASWOORD=" + database->password()};
    }

    // EXPECT instead of ASSERT, so that the output of each failed process is shown, not just the
    // first.
    static void expectAllSucceeded(const std::vector<ToolRun>& runs)
    {
        for (const ToolRun& r : runs)
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    std::unique_ptr<TestDatabase> database;
};

TEST_P(ConcurrentLinks, RideIntakesAtOnceBookEveryTripOnce)
{
    StandIn standin(tripsScenario());
    std::vector<std::string> args = serviceArgs("intake", standin);
    for (const std::string& s : rideSettings())
        args.push_back(s);
    expectAllSucceeded(atOnce(args, machines()));
    EXPECT_EQ(database->count("VELBORIT"), kTrips);
    // The total alone could hide a fault: 149 different trips with one booked twice also makes 150
    // rows.
    EXPECT_EQ(database->row("SELECT COUNT(DISTINCT EXTERN_1) FROM VELBORIT").values.at(0).toInteger(), kTrips);
}

TEST_P(ConcurrentLinks, PlanningIntakesAtOnceBookEveryTripOnce)
{
    StandIn standin(tripsScenario());
    std::vector<std::string> args = serviceArgs("intake", standin);
    // Method 0 wants a server name before it connects, although the connection itself is described
    // by --planning-odbc.
    for (const std::string& s : {std::string("Koppelingsmethode=0"), std::string("P_SQLSERVER=sqlserver.example"),
                                 std::string("--planning-odbc"), database->connectionString()})
        args.push_back(s);
    expectAllSucceeded(atOnce(args, machines()));
    EXPECT_EQ(database->count("planning"), kTrips);
    EXPECT_EQ(database->row("SELECT COUNT(DISTINCT pla_extern_ritnummer) FROM planning").values.at(0).toInteger(),
              kTrips);
}

TEST_P(ConcurrentLinks, FeedbackRunsAtOnceReportEveryRowOnce)
{
    constexpr int kRows = 40;
    // The rows wait at PROC_ID 2 for debtor 40, matching xbss=2 and StandaardDebiteur=40 below; a
    // reported row moves to 5, the value of xbes.
    for (int i = 1; i <= kRows; ++i)
        database->exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAK_OMS_1) VALUES (40, 2, ?, 'gereden')",
                       {std::to_string(8000 + i)});
    StandIn standin;
    std::vector<std::string> args = serviceArgs("feedback", standin);
    for (const std::string& s : rideSettings())
        args.push_back(s);
    for (const char* s : {"StandaardDebiteur=40", "xbss=2", "xbes=5"})
        args.push_back(s);
    expectAllSucceeded(atOnce(args, machines()));

    int updates = 0;
    // Counted at the service because the table cannot show a double report: a row set to 5 twice
    // looks the same as one set once.
    for (const auto& r : standin.requests())
        updates += r.op == "updateTrip";
    EXPECT_EQ(updates, kRows);
    EXPECT_EQ(database->count("VELBOHIS", "PROC_ID = 5"), kRows);
}

// A dispatcher's program holding the ride table locked: the intake ends at
// the statement time limit, confirms nothing, and says why. The run's limit is
// shortened to 3 s (the link's own 30 s: DatabaseConnections' tests).
class LockedRideTable : public ::testing::TestWithParam<Engine> {};

TEST_P(LockedRideTable, IntakeEndsAtTheStatementLimitAndConfirmsNothing)
{
    if (test::skipWithoutEngine(GetParam()))
        GTEST_SKIP() << "engine not available here";
    TestDatabase database(GetParam());
    db::Connection dispatcher("dispatcher");
    // The callback refers to the local database, which is declared earlier and so outlives the
    // connection.
    dispatcher.setBeforeConnect([&] {
        return db::ConnectSpec{{}, database.dsn(), database.user(), database.password()};
    });
    // PostgreSQL accepts LOCK TABLE only inside a transaction and keeps the lock until that ends;
    // MariaDB's LOCK TABLES belongs to the session and lasts until UNLOCK TABLES. Both modes also
    // keep other sessions from reading the table.
    if (GetParam() == Engine::PostgreSQL) {
        dispatcher.begin();
        dispatcher.execDirect("LOCK TABLE VELBORIT IN ACCESS EXCLUSIVE MODE");
    } else {
        dispatcher.execDirect("LOCK TABLES VELBORIT WRITE");
    }

    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    std::vector<std::string> args = serviceArgs("intake", standin);
    constexpr auto limit = std::chrono::seconds(3);
    // AutoBevestigen=TRUE matters: with confirmation off, the absence of confirmTrip below would
    // prove nothing.
    for (const std::string& s :
         {std::string("--statement-limit"), std::to_string(limit.count()), std::string("Koppelingsmethode=1"), "P_SQLSERVER=" + database.dsn(), "P_INLOGNAAM=" + database.user(),
          "P_PASWOORD=" + database.password(), std::string("AutoBevestigen=TRUE")})
        args.push_back(s);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r = test::runTool(args);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("De database antwoordde niet op tijd"), std::string::npos) << r.out << r.err;
    // The driver's follow-up (psqlODBC: it gave up preparing) adds nothing for a dispatcher.
    EXPECT_EQ(r.out.find("Error while preparing parameters"), std::string::npos) << r.out;
    // From 2.5 s up to 23 s: a run that failed at once falls below it, and one that waited for the
    // default 30 s falls above it.
    EXPECT_GE(took, limit - std::chrono::milliseconds(500));
    EXPECT_LT(took, limit + std::chrono::seconds(20));
    for (const auto& request : standin.requests())
        EXPECT_NE(request.op, "confirmTrip");
    // Unlocked before counting, since a count from another session would wait for the lock.
    if (GetParam() == Engine::PostgreSQL)
        dispatcher.rollback();
    else
        dispatcher.execDirect("UNLOCK TABLES");
    EXPECT_EQ(database.count("VELBORIT"), 0);
}

// The test has a lock statement for these two engines only; another engine needs its own branch
// there and at the release.
INSTANTIATE_TEST_SUITE_P(Servers, LockedRideTable, ::testing::Values(Engine::PostgreSQL, Engine::MariaDB),
                         [](const auto& info) { return std::string(test::engineName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentLinks,
                         ::testing::Combine(::testing::ValuesIn(test::allEngines()),
                                            ::testing::Values(Machines::One, Machines::Several)),
                         [](const auto& info) {
                             // Test names must be unique and free of punctuation, so both
                             // parameters go into the name.
                             return std::string(test::engineName(std::get<0>(info.param)))
                                  + (std::get<1>(info.param) == Machines::One ? "_OneMachine" : "_SeveralMachines");
                         });

}  // namespace
