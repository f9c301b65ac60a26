// The fault matrix, database side, on a PostgreSQL of the test's own that it
// stops and starts: the engine down before a run, the engine gone between two
// trips. And the settings file when the disk fills during the write-back.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>

#include "config/settings_map.h"
#include "config/settings_store.h"
#include "db/errors.h"
#include "db/odbc_quote.h"
#include "db/schema.h"
#include "db/statement.h"
#include "intake/intake_cycle.h"
#include "jobs/database_connections.h"
#include "service/soap_client.h"
#include "tests/support/recording_host.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;
using orvanta::test::StandIn;

namespace {

// A PostgreSQL of this test's own (scripts/test-postgres), reached DSN-less.
class PrivatePostgres {
public:
    // The engine lives exactly as long as this object: started here, stopped in the destructor.
    // halt() and resume() act on the same directory in between, so the tables and rows of a test
    // outlast the outage.
    PrivatePostgres() { script("start"); }
    ~PrivatePostgres() { script("stop"); }
    void halt() { script("halt"); }
    void resume() { script("resume"); }

    // Reads pg.env again on each call and splits every line at its first '=', so a value may
    // itself contain one: PASSWORD=a=b gives a=b. A key that is absent ends up as an empty part of
    // the string, because operator[] creates it.
    std::string connectionString() const
    {
        std::map<std::string, std::string> env;
        std::ifstream in(dir_.file("pg/pg.env"));
        for (std::string line; std::getline(in, line);)
            if (const size_t eq = line.find('='); eq != std::string::npos)
                env[line.substr(0, eq)] = line.substr(eq + 1);
        return "DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + env["PORT"] + ";Database=" + env["DATABASE"]
             + ";UID=" + db::odbcValue(env["USER"]) + ";PWD=" + db::odbcValue(env["PASSWORD"]);
    }

private:
    // Returns void because ASSERT_EQ can only be used in such a function. The assertion leaves
    // script() alone: a failing command is recorded as a fatal failure, but the constructor or
    // test that called it goes on.
    void script(const char* command)
    {
        const std::string cmd = std::string(ORVANTA_SOURCE_DIR "/scripts/test-postgres ") + command + " "
                              + dir_.file("pg").string() + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Destroyed after the body of the destructor has run, so the "stop" command still finds its
    // directory.
    test::TempDir dir_;
};

class DatabaseFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        standin = std::make_unique<StandIn>(R"({"trips":[{"TripId":1,"StatusCode":0,"DateTime":"2009-12-04T10:00:00"},
            {"TripId":2,"StatusCode":0,"DateTime":"2009-12-04T11:00:00"},
            {"TripId":3,"StatusCode":0,"DateTime":"2009-12-04T12:00:00"}]})");
        // With 0 the rides go to the planning table that rides() reads; the service fault tests
        // use 1 and look in VELBORIT.
        settings.set("Koppelingsmethode", "0");
        settings.set("P_SQLSERVER", "sqlserver.example");
        settings.set("AutoBevestigen", "TRUE");
        connections = std::make_unique<jobs::DatabaseConnections>(settings, host);
        connections->setPlanningConnectionString(pg.connectionString());
        // Bounds the wait for a login while the engine is away.
        connections->planningConnection().setLoginTimeout(std::chrono::seconds(5));
        db::Connection setup("setup");
        // The first field is a complete connection string; the DSN, user and password after it
        // stay empty, since the string carries the login.
        setup.setBeforeConnect([this] { return db::ConnectSpec{pg.connectionString(), {}, {}, {}}; });
        db::applySchema(setup, db::schemaScript("postgresql"));
    }

    // Every call builds a new cycle on the same settings, host and connections, so a second run
    // meets whatever connection state the first one left behind.
    void run()
    {
        intake::IntakeCycle cycle(settings, host, *connections, [this] {
            return service::GetWebServiceSoap(standin->endpoint(),
                                              std::make_shared<service::SoapClient>(StandIn::trustingOptions()));
        });
        // A failed run becomes a line in host.lines instead of ending the test, which can then
        // look at the message and go on to the recovery run.
        try {
            cycle.run();
        } catch (const std::exception& e) {
            host.log(e.what());  // as the window's error hook
        }
    }

    // Collects what was asked of the service, not what it accepted, over all runs so far. A trip
    // confirmed twice still appears once, because the result is a set.
    std::set<std::string> confirmed() const
    {
        std::set<std::string> ids;
        for (const auto& r : standin->requests())
            if (r.op == "confirmTrip") {
                // 8 is the length of "<tripId>". For <tripId>12</tripId> b points at the 1, the
                // next '<' is two characters on, and the id is "12".
                const size_t b = r.body.find("<tripId>") + 8;
                ids.insert(r.body.substr(b, r.body.find('<', b) - b));
            }
        return ids;
    }

    // Rides per trip number, read on a connection of our own.
    std::map<int, int> rides()
    {
        db::Connection c("check");
        c.setBeforeConnect([this] { return db::ConnectSpec{pg.connectionString(), {}, {}, {}}; });
        // A trip booked twice would give a count of 2 and a trip not booked would have no entry,
        // so one comparison with {1,1}, {2,1}, {3,1} catches both.
        db::Statement q(c, "SELECT pla_extern_ritnummer, COUNT(*) FROM planning GROUP BY pla_extern_ritnummer");
        q.execute();
        std::map<int, int> out;
        while (q.next())
            out[int(q.value(0).toInteger())] = int(q.value(1).toInteger());
        return out;
    }

    // Members are destroyed from the last to the first. The engine is declared first so that it
    // stops after the connections to it are gone, and the settings and host stand before the
    // connections built on them.
    PrivatePostgres pg;
    std::unique_ptr<StandIn> standin;
    config::SettingsMap settings;
    test::RecordingHost host;
    std::unique_ptr<jobs::DatabaseConnections> connections;
};

TEST_F(DatabaseFaults, EngineDownBeforeTheRun)
{
    pg.halt();
    run();
    ASSERT_FALSE(host.lines.empty());
    EXPECT_NE(host.lines.back().find("Connection refused"), std::string::npos) << host.lines.back();
    EXPECT_TRUE(confirmed().empty());  // nothing confirmed while nothing could be stored
    pg.resume();
    // Drops the connection of the failed run, so that the next one has to log in to the resumed
    // engine.
    connections->planningConnection().close();
    run();
    EXPECT_EQ(rides(), (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(confirmed(), (std::set<std::string>{"1", "2", "3"}));
}

TEST_F(DatabaseFaults, EngineStoppedBetweenTrips)
{
    // The server goes away at the point where the run lets events through before trip 2.
    host.onMessages = [&] {
        // By the second message point trip 1 is stored and confirmed, which is why it alone is
        // expected in confirmed() after this run.
        if (host.messagePoints == 2)
            pg.halt();
    };
    run();
    EXPECT_EQ(confirmed(), (std::set<std::string>{"1"}));
    pg.resume();
    host.onMessages = nullptr;
    connections->planningConnection().close();  // whatever the failed run left
    run();
    EXPECT_EQ(rides(), (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));  // trip 1 sent again: not booked twice
    EXPECT_EQ(confirmed(), (std::set<std::string>{"1", "2", "3"}));
}

TEST(SettingsFaults, DiskFullDuringWriteBackKeepsTheOldFile)
{
    test::TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    const std::string old = test::readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml");
    test::writeFile(file, old);
    // The file size limit and the ignored signal belong to a process. Setting them in a child
    // leaves the test program free to write its own files.
    const pid_t child = fork();
    if (child == 0) {
        // Writes past 4 KiB fail as on a full disk (EFBIG instead of ENOSPC).
        std::signal(SIGXFSZ, SIG_IGN);
        // Going past the limit normally kills the process with SIGXFSZ. With the signal ignored
        // the write returns an error instead, which the store has to handle.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        config::PasswordProtector::Key key{};
        const config::PasswordProtector protector(key);
        config::SettingsStore store(file, protector);
        config::SettingsMap c;
        store.load(c);
        // 500 lines of 26 characters are 13,000 bytes of text, well past the 4,096 allowed, so the
        // new file cannot be written whole.
        c.setLines("StandaardLocaties", std::vector<std::string>(500, "Een locatie met een naam=1"));
        store.capture(c);
        try {
            // _exit skips destructors and exit handlers, so the child does not remove the
            // directory that the parent still checks. Status 0 means that the failure was
            // reported, either by a false result or by the exception; 1 means that the write-back
            // claimed success.
            _exit(store.writeBack() ? 1 : 0);
        } catch (const config::SettingsFileError&) {
            _exit(0);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WIFEXITED comes first because the exit status has no meaning for a child killed by a signal;
    // such an end counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write-back did not report its failure";
    EXPECT_EQ(test::readFile(file), old);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "MorlekOrvanta.xml") << "a temporary file was left";
}

}  // namespace
