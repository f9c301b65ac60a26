// A unit's link tried by hand: `--instance NAME` runs as orvanta@NAME runs,
// with its settings file, its serve options and its folders (under a root of
// the test's own), so that status and the day's log see the trial run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "tests/support/serve_run.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"
#include "tests/support/time_zone.h"
#include "tests/support/tool_run.h"

namespace {

using orvanta::test::runTool;
using orvanta::test::StandIn;
using orvanta::test::ToolRun;

struct UnitTrial : testing::Test {
    orvanta::test::TempDir root;
    orvanta::test::TestDatabase database{orvanta::test::Engine::SQLite};
    StandIn standin{R"({"trips":[{"TripId":8,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})"};

    std::vector<std::string> environment() const { return {"ORVANTA_ROOT=" + root.path().string()}; }
    ToolRun tool(const std::vector<std::string>& args) const { return runTool(args, std::nullopt, environment()); }

    void SetUp() override
    {
        std::filesystem::create_directories(root.path() / "etc/orvanta");
        std::filesystem::create_directories(root.path() / "var/lib/orvanta");
        const std::string port = standin.endpoint().substr(std::string("https://localhost:").size());
        // The instance's serve options, as an administrator writes them for the unit.
        orvanta::test::writeFile(root.path() / "etc/orvanta/b.env",
                                 "# customer b\nORVANTA_SERVE_OPTIONS=\"--service-host localhost:"
                                     + port.substr(0, port.find('/'))
                                     + " --ca-file " ORVANTA_TEST_PKI_DIR "/ca.pem\"\n");
        const ToolRun made = tool({"settings", "--instance", "b", "Koppelingsmethode=1",
                                   "P_SQLSERVER=" + database.dsn(), "AutoIn=TRUE", "AutoBevestigen=TRUE"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ASSERT_TRUE(std::filesystem::exists(root.path() / "etc/orvanta/b.xml"));
    }
};

TEST_F(UnitTrial, AnIntakeOfAnInstanceIsSeenByStatusAndInItsDaysLog)
{
    const ToolRun r = tool({"intake", "--instance", "b"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(database.count("VELBORIT"), 1);
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 2u);  // retrieveTrips, then the confirmation
    EXPECT_NE(requests[1].body.find("confirmTrip"), std::string::npos);

    const ToolRun status = tool({"status", "--instance", "orvanta@b.service"});
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("Ritten ophalen: 1 geboekt, 0 geannuleerd"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Instellingen: " + (root.path() / "etc/orvanta/b.xml").string()), std::string::npos)
        << status.out;

    const std::string log = orvanta::test::readFile(root.path() / "var/log/orvanta/instance/b"
                                                    / ("orvanta-" + orvanta::test::localToday() + ".log"));
    EXPECT_EQ(log, r.out);  // every line the run said, as the service's day's log holds it
    EXPECT_NE(log.find(" - Ritopdracht ontvangen met nummer 8\n"), std::string::npos) << log;
}

TEST_F(UnitTrial, AFeedbackOfAnInstanceIsAddedToItsHealth)
{
    ASSERT_EQ(tool({"intake", "--instance", "b"}).exitCode, 0);
    ASSERT_EQ(tool({"feedback", "status", "--instance", "b"}).exitCode, 0);
    const ToolRun status = tool({"status", "--instance", "b"});
    EXPECT_NE(status.out.find("Bezetmeldingen: laatste run "), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("Bezetmeldingen: laatste run nooit"), std::string::npos) << status.out;
    // What the state knew of the intake stays.
    EXPECT_NE(status.out.find("Ritten ophalen: 1 geboekt, 0 geannuleerd"), std::string::npos) << status.out;
    EXPECT_EQ(status.exitCode, 0) << status.out;
}

// The unit's ExecStart= splits $ORVANTA_SERVE_OPTIONS as a shell would quote
// it: a CA file whose path holds a blank is one argument.
TEST_F(UnitTrial, AQuotedPathInTheServeOptionsIsOneArgument)
{
    const auto ca = root.path() / "etc/orvanta/customer b ca.pem";
    std::filesystem::copy_file(ORVANTA_TEST_PKI_DIR "/ca.pem", ca);
    const std::string endpoint = standin.endpoint().substr(std::string("https://").size());
    orvanta::test::writeFile(root.path() / "etc/orvanta/b.env", "ORVANTA_SERVE_OPTIONS=--service-host "
                                                                    + endpoint.substr(0, endpoint.find('/'))
                                                                    + " --ca-file '" + ca.string() + "'\n");
    const ToolRun r = tool({"intake", "--instance", "b"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(database.count("VELBORIT"), 1);
}

// systemd refuses to start a unit whose environment file is not UTF-8: the
// trial says so, naming the file, and runs nothing.
TEST_F(UnitTrial, AnEnvironmentFileTheUnitRefusesIsRefused)
{
    const auto file = root.path() / "etc/orvanta/b.env";
    orvanta::test::writeFile(file, "# klant b\xe9\nORVANTA_SERVE_OPTIONS=--ca-file /etc/orvanta/\xe9.pem\n");
    const ToolRun r = tool({"intake", "--instance", "b"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(file.string() + ":2: not valid UTF-8"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("root:orvanta"), std::string::npos) << r.err;
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(UnitTrial, WrongUseIsRefusedBeforeAnythingRuns)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    for (const Case& c : {Case{{"intake", "--instance", "b", "--settings", "x.xml"}, "one of"},
                          Case{{"intake", "--instance", ".."}, "not an instance name"},
                          Case{{"intake", "--instance", "b", "--service"}, "one of"},
                          Case{{"feedback", "status", "--instance", "none"}, "settings file not found"}}) {
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[2] << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // What serve would refuse in the unit's options, the unit's start refuses: so does its trial.
    for (const char* options : {"--settings /x.xml", "AutoIn=1", "--planning-odbc DSN=x", "--ca-file"}) {
        orvanta::test::writeFile(root.path() / "etc/orvanta/b.env",
                                 std::string("ORVANTA_SERVE_OPTIONS=\"") + options + "\"\n");
        const ToolRun r = tool({"intake", "--instance", "b"});
        EXPECT_EQ(r.exitCode, 2) << options;
        EXPECT_NE(r.err.find("the unit would not start"), std::string::npos) << options << r.err;
    }
    // status needs nothing of that file.
    EXPECT_EQ(tool({"status", "--instance", "b"}).err.find("would not start"), std::string::npos);
    EXPECT_TRUE(standin.requests().empty());
    EXPECT_EQ(database.count("VELBORIT"), 0);
}

// set-password and serve take the unit as the trials do: no recipe types the
// unit's environment by hand.
TEST_F(UnitTrial, SetPasswordAndServeRunAsTheUnit)
{
    const ToolRun set = runTool({"set-password", "--instance", "b", "SoapWachtwoord"}, "geheim-van-b\n", environment());
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_TRUE(std::filesystem::exists(root.path() / "var/lib/orvanta/config/orvanta/password.key"));

    // Short minutes through the unit's own file: the caller's knobs are not the unit's.
    const auto options = root.path() / "etc/orvanta/b.env";
    orvanta::test::writeFile(options, orvanta::test::readFile(options) + "ORVANTA_MINUTE_MS=100\n");
    orvanta::test::ServeRun serve({"--instance", "b"}, {{"ORVANTA_ROOT", root.path().string()}});
    ASSERT_TRUE(orvanta::test::waitUntil([&] { return database.count("VELBORIT") == 1; }, std::chrono::seconds(20)))
        << serve.out() << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.err();
    const auto requests = standin.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].body.find("geheim-van-b"), std::string::npos) << "the password set for the unit";
    // The unit's health, where status looks for it.
    const ToolRun status = tool({"status", "--instance", "b"});
    EXPECT_NE(status.out.find("Ritten ophalen: 1 geboekt"), std::string::npos) << status.out;
}

// Root would leave files the service's user cannot change: a trial of the
// unit's link runs as the owner of its state folder.
TEST_F(UnitTrial, RootIsSentToTheUnitsUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chown((root.path() / "var/lib/orvanta").c_str(), 65534, 65534), 0);
    const ToolRun r = tool({"intake", "--instance", "b"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("runuser -u "), std::string::npos) << r.err;
    EXPECT_TRUE(standin.requests().empty());
}

}  // namespace
