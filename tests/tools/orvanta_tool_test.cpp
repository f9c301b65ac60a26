// orvanta-tool as an operator runs it, against the stand-in over HTTPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/user_account.h"
#include "tests/support/host_side.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"
#include "tests/support/tool_run.h"

using orvanta::test::StandIn;

namespace {

using orvanta::test::ToolRun;

ToolRun tool(const std::vector<std::string>& args)
{
    return orvanta::test::runTool(args);
}

// The rest holds the operation, login and password, then the operation's own argument where it
// takes one, as an id or JSON text.
std::vector<std::string> callArgs(const StandIn& s, std::vector<std::string> rest)
{
    std::vector<std::string> a = {"call", "--endpoint", s.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

TEST(OrvantaTool, RetrieveTripsPrintsJson)
{
    // Mixes a null passenger, a null date and quotes inside a name, to see them come through the
    // service's XML and back into JSON.
    StandIn standin(R"({"message":"ok","trips":[{"TripId":5,"DateTime":"2009-12-04T14:30:00","UpdateTime":null,
        "Passengers":[{"GroupSize":1,"Name":"A \"B\""},null],"Price":2.5}]})");
    const ToolRun r = tool(callArgs(standin, {"retrieveTrips", "test", "pw"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole line is compared, so key order and spacing count too. Fields the scenario leaves
    // out are still printed, with 0, false or null: BookingNr is 0, PlacedDateTime null.
    EXPECT_EQ(r.out,
              "{\"Code\":100,\"Message\":\"ok\",\"TripArray\":[{\"BookingNr\":0,\"DateTime\":\"2009-12-04T14:30:00\","
              "\"Invalid\":false,\"IsViaTrip\":false,\"Passengers\":[{\"GroupSize\":1,\"IsVIP\":false,"
              "\"Name\":\"A \\\"B\\\"\"},null],\"PlacedDateTime\":null,\"Price\":2.5,\"Processed\":false,"
              "\"StatusCode\":0,\"TripId\":5,\"UpdateTime\":null}]}\n");
}

TEST(OrvantaTool, UpdateTripSendsOnlyTheGivenKeys)
{
    StandIn standin;
    // Price 0 is given on purpose: a key with a zero value must be sent, while a key that was not
    // given must stay out of the update.
    ToolRun r = tool(callArgs(standin, {"updateTrip", "test", "pw", R"({"TripId":5,"StatusCode":3,"Price":0})"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"Code\":100}\n");
    // An empty argument stands for an empty list, which still goes out as an empty tripIds
    // element.
    r = tool(callArgs(standin, {"confirmTrips", "test", "pw", ""}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto reqs = standin.requests();
    // ASSERT, because the indexing below needs both requests to be there.
    ASSERT_EQ(reqs.size(), 2u);
    // The keys were given as TripId, StatusCode, Price but leave in alphabetical order; the string
    // runs from the opening to the closing update tag, so an extra element would break the match.
    EXPECT_NE(reqs[0].body.find("<update><Price>0</Price><StatusCode>3</StatusCode><TripId>5</TripId></update>"),
              std::string::npos);
    EXPECT_NE(reqs[1].body.find("<tripIds/>"), std::string::npos);
}

TEST(OrvantaTool, ErrorsAndUsage)
{
    // The fault is meant for the first call; the calls after it are expected to fail on their own
    // arguments.
    StandIn standin(R"({"answers":[{"op":"*","fault":{"faultstring":"Geen toegang"}},{"op":"*","result":{}}]})");
    ToolRun r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "3"}));
    EXPECT_EQ(r.exitCode, 1);
    // A fault's text goes to the error stream and standard output stays empty, so a script reading
    // the JSON never gets an error message in its place.
    EXPECT_EQ(r.err, "Geen toegang\n");
    EXPECT_EQ(r.out, "");

    // Four kinds of wrong usage: an id that is no number, broken JSON, a call without its login
    // and password, and an unknown command.
    r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "abc"}));
    EXPECT_EQ(r.exitCode, 2);
    r = tool(callArgs(standin, {"updateTrip", "test", "pw", "{not json"}));
    EXPECT_EQ(r.exitCode, 2);
    r = tool({"call", "retrieveTrips"});
    EXPECT_EQ(r.exitCode, 2);
    r = tool({"frobnicate"});
    EXPECT_EQ(r.exitCode, 2);
}

// A number the service takes as a 32-bit integer must be one in the JSON too:
// anything else is wrong usage, refused before a byte is sent.
struct NotAWholeNumber {
    // Becomes the last part of the test's name, so only letters, digits and underscores fit.
    const char* name;
    const char* op;
    const char* json;
};

class OrvantaToolJsonIntegers : public ::testing::TestWithParam<NotAWholeNumber> {};

TEST_P(OrvantaToolJsonIntegers, AreUsageErrorsAndNothingIsSent)
{
    StandIn standin;
    const ToolRun r = tool(callArgs(standin, {GetParam().op, "test", "pw", GetParam().json}));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("whole 32-bit number"), std::string::npos) << r.err;
    // The exit code alone would not tell whether the request had already gone out; the empty
    // request list does.
    EXPECT_TRUE(standin.requests().empty());
}

// 2147483648 is one above the highest 32-bit value and -2147483649 one below the lowest. 1e12 is
// whole but far too large, and "5" is refused because it is text, digits or not. In the list, the
// bad second entry also holds back the good first one.
INSTANTIATE_TEST_SUITE_P(
    Table, OrvantaToolJsonIntegers,
    ::testing::Values(NotAWholeNumber{"Fraction", "updateTrip", R"({"TripId":5.5,"StatusCode":3})"},
                      NotAWholeNumber{"BeyondInt32", "updateTrip", R"({"TripId":1e12})"},
                      NotAWholeNumber{"JustBeyondInt32", "updateTrip", R"({"TripId":5,"StatusCode":2147483648})"},
                      NotAWholeNumber{"BelowInt32", "updateTrip", R"({"StatusCode":-2147483649})"},
                      NotAWholeNumber{"Text", "updateTrip", R"({"TripId":"5"})"},
                      NotAWholeNumber{"FractionInAList", "updateTrips",
                                      R"([{"TripId":5},{"TripId":6,"StatusCode":0.5}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counterpart of the refusals above: both bounds belong to the range. The price of 5.5 shows that
// the whole-number rule does not reach fields that may hold a fraction.
TEST(OrvantaTool, WholeNumbersAtTheInt32BoundsAreSent)
{
    StandIn standin;
    const ToolRun r = tool(callArgs(
        standin, {"updateTrip", "test", "pw", R"({"TripId":2147483647,"StatusCode":-2147483648,"Price":5.5})"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto reqs = standin.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].body.find("<Price>5.5</Price><StatusCode>-2147483648</StatusCode><TripId>2147483647</TripId>"),
              std::string::npos)
        << reqs[0].body;
}

// An option that takes a value, as the last word: the value is missing, not the option unknown.
struct MissingValue {
    const char* name;
    // The complete command line, with the option under test as its last word.
    std::vector<std::string> args;
    const char* option;
};

class OrvantaToolOptions : public ::testing::TestWithParam<MissingValue> {};

TEST_P(OrvantaToolOptions, LastWithoutItsValue)
{
    const ToolRun r = tool(GetParam().args);
    EXPECT_EQ(r.exitCode, 2);
    // The full error text is compared, so a usage text or second message after it would fail the
    // test.
    EXPECT_EQ(r.err, std::string("missing value for ") + GetParam().option + "\n");
}

// The missing value is what gets reported even if more is missing: "call --ca-file" has no
// operation either, and "intake --endpoint" has no settings.
INSTANTIATE_TEST_SUITE_P(
    Table, OrvantaToolOptions,
    ::testing::Values(MissingValue{"CallEndpoint", {"call", "retrieveTrips", "t", "p", "--endpoint"}, "--endpoint"},
                      MissingValue{"CallCaFile", {"call", "--ca-file"}, "--ca-file"},
                      MissingValue{"IntakeSettings", {"intake", "Koppelingsmethode=1", "--settings"}, "--settings"},
                      MissingValue{"IntakeEndpoint", {"intake", "--endpoint"}, "--endpoint"},
                      MissingValue{"IntakePlanningOdbc", {"intake", "--planning-odbc"}, "--planning-odbc"},
                      MissingValue{"FeedbackCaFile", {"feedback", "status", "--ca-file"}, "--ca-file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrvantaTool, SaysItsVersion)
{
    const ToolRun r = tool({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Built by joining adjacent literals, so ORVANTA_FILE_VERSION must be defined as a quoted
    // string.
    EXPECT_EQ(r.out, "orvanta-tool " ORVANTA_FILE_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

TEST(OrvantaTool, NoRecordPrintsNull)
{
    StandIn standin(
        R"({"answers":[{"op":"*","body":"<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r/></s:Body></s:Envelope>"}]})");
    const ToolRun r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "3"}));
    EXPECT_EQ(r.exitCode, 1);  // no record, no acceptance
    EXPECT_EQ(r.out, "null\n");
}

// A code other than 100 is a refusal: printed as ever, and exit 1 with a line saying the code.
TEST(OrvantaTool, ARefusingCodeExitsOne)
{
    StandIn standin(R"({"confirm_codes":{"7":300},"replies":{"updateTrip":{"Code":200}}})");
    ToolRun r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "7"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "{\"Code\":300}\n");
    EXPECT_EQ(r.err, "the service answered with code 300\n");
    r = tool(callArgs(standin, {"updateTrip", "test", "pw", R"({"TripId":5,"StatusCode":3,"Price":0})"}));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "8"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace

namespace {

using orvanta::test::Engine;
using orvanta::test::TestDatabase;

// "dd-mm-yyyy hh:nn:ss - " in front of every line.
std::vector<std::string> messages(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        EXPECT_GT(line.size(), 22u);
        // The stamp takes 10 characters for the date, one space and 8 for the time, 19 in all; the
        // separator fills positions 19 to 21 and the message starts at 22. A line shorter than 19
        // characters makes substr throw, which also fails the test.
        EXPECT_EQ(line.substr(19, 3), " - ") << line;
        lines.push_back(line.substr(22));
    }
    return lines;
}

// Settings are passed as Name=value words and may stand among options such as --planning-odbc.
std::vector<std::string> intakeArgs(const StandIn& s, std::vector<std::string> rest)
{
    std::vector<std::string> a = {"intake", "--endpoint", s.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

TEST(OrvantaToolIntake, BooksAndConfirmsOnTheDataSource)
{
    TestDatabase database(Engine::SQLite);
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    // The value of StandaardLocaties itself contains equals signs and a line break, so only the
    // first equals sign may separate name and value.
    const ToolRun r = tool(intakeArgs(standin, {"Koppelingsmethode=1", "P_SQLSERVER=" + database.dsn(),
                                                "AutoBevestigen=TRUE", "StandaardLocaties=A=1\nB=2"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The order is part of the check: the trip is booked before its confirmation starts, so a trip
    // that could not be booked is not confirmed. A new database hands out 1001 as its first ride
    // number.
    EXPECT_EQ(messages(r.out), (std::vector<std::string>{"Ritopdracht ontvangen met nummer 5",
                                                         "Ritopdracht (status 0) geboekt met ritnummer 1001",
                                                         "Bevestiging rit: 5", "Bevestiging rit: 5 verwerkt"}));
    EXPECT_EQ(database.count("VELBORIT"), 1);
}

TEST(OrvantaToolIntake, ErrorsEndWithExitOne)
{
    TestDatabase database(Engine::SQLite);
    // "times":1 limits the 503 to the first fetch; the later runs in this test get the trip.
    StandIn standin(R"({"answers":[{"op":"retrieveTrips","status":503,"reason":"Service Unavailable","times":1}],
                        "trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    ToolRun r = tool(intakeArgs(standin, {"Koppelingsmethode=1", "P_SQLSERVER=" + database.dsn()}));
    // What the window shows in its box is an error line, as in the service's log.
    EXPECT_EQ(r.exitCode, 1);
    // Log lines, errors included, go to standard output here, unlike the call command, which
    // writes a fault to the error stream.
    EXPECT_EQ(messages(r.out), (std::vector<std::string>{"Service Unavailable (503) - '" + standin.endpoint() + "'"}));
    EXPECT_EQ(r.err, "");

    // Link method 0 without a server name: the connect is abandoned quietly.
    r = tool(intakeArgs(standin, {"Koppelingsmethode=0", "--planning-odbc", database.connectionString()}));
    EXPECT_EQ(r.exitCode, 1);
    // The trip is reported as received before the abort, so with method 0 the fetch comes before
    // the database connection.
    EXPECT_EQ(messages(r.out), (std::vector<std::string>{"Ritopdracht ontvangen met nummer 5", "Operation aborted"}));

    // A database error: logged as the error hook would, exit 1.
    r = tool(intakeArgs(standin, {"Koppelingsmethode=1", "P_SQLSERVER=no_such_dsn"}));
    EXPECT_EQ(r.exitCode, 1);
    // One line only, without a trip received: with method 1 the failing connection ends the run
    // before a trip is reported.
    const auto lines = messages(r.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Data source name not found"), std::string::npos) << lines[0];

    // An unknown setting name counts as wrong usage, not as a failed run, hence 2 instead of 1.
    r = tool(intakeArgs(standin, {"NoSuchSetting=1"}));
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace

namespace {

// The trial run says what the window's log keeps silent, as the service
// does: a refused trip request, with its code, as a warning; and it fails.
TEST(OrvantaToolIntake, ARefusedFetchIsSaidWithItsCodeAndFails)
{
    orvanta::test::TestDatabase database(orvanta::test::Engine::SQLite);
    // The request itself succeeds over HTTPS and carries a result; only the code in it says that
    // the service refused.
    StandIn standin(R"({"answers":[{"op":"retrieveTrips","result":{"Code":7}}]})");
    const ToolRun r = tool({"intake", "--endpoint", standin.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem",
                            "Koppelingsmethode=1", "P_SQLSERVER=" + database.dsn()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // Comparing the complete list also shows that nothing else is logged for the refused fetch.
    EXPECT_EQ(messages(r.out), (std::vector<std::string>{"Ritten ophalen geweigerd: de service gaf antwoordcode 7"}));
}

// A database that cannot be reached is said as such, with where it is,
// before the driver's own words.
TEST(OrvantaToolIntake, AnUnreachableDatabaseIsSaidWithItsHostAndPort)
{
    // A trip has to be waiting, because method 0 connects only once it has something to book.
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    // Port 1 on the local machine normally has no listener, so the connection fails quickly. The
    // server name in P_SQLSERVER differs from the address on purpose: the message must name the
    // host and port of the connection string.
    const ToolRun r = tool({"intake", "--endpoint", standin.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem",
                            "Koppelingsmethode=0", "P_SQLSERVER=sqlserver.example", "--planning-odbc",
                            "DRIVER={MariaDB Unicode};Server=127.0.0.1;Port=1;Database=x;UID=u;PWD=p"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // Only the tool's own opening words are matched; what follows comes from the driver and may
    // differ per installation.
    EXPECT_NE(r.out.find("Geen verbinding met de database op 127.0.0.1:1: "), std::string::npos) << r.out << r.err;
}

TEST(OrvantaToolFeedback, RunsOneFeedbackAndReportsItsErrorOnce)
{
    orvanta::test::TestDatabase database(orvanta::test::Engine::SQLite);
    database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                  "VALUES (0, 1, '5', 10, 2.5, 'F-10'), (0, 1, '6x', 11, 1.0, 'F-11')");
    StandIn standin;
    std::vector<std::string> a = {"feedback",
                                  "invoice",
                                  "--endpoint",
                                  standin.endpoint(),
                                  "--ca-file",
                                  ORVANTA_TEST_PKI_DIR "/ca.pem",
                                  "Koppelingsmethode=1",
                                  "P_SQLSERVER=" + database.dsn(),
                                  "xfss=1",
                                  "xfes=2"};
    const ToolRun r = tool(a);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(messages(r.out), (std::vector<std::string>{"'6x' is not a valid integer value"}));
    EXPECT_EQ(database.count("VELBOHIS", "PROC_ID = 2"), 1);
    ASSERT_EQ(standin.requests().size(), 1u);
    EXPECT_NE(standin.requests()[0].body.find("<update><ExtRemarks>F-10</ExtRemarks><Price>2.5</Price>"),
              std::string::npos);

    EXPECT_EQ(tool({"feedback", "elsewhere"}).exitCode, 2);
}

}  // namespace

namespace {

TEST(OrvantaToolIntake, SettingsFromAFileWithOverrides)
{
    orvanta::test::TestDatabase database(orvanta::test::Engine::SQLite);
    orvanta::test::TempDir dir;
    // the tool's password key lives here
    orvanta::platform::setEnvironment(orvanta::test::keyFolderVariable(), dir.file("config").string());
    orvanta::test::writeFile(
        dir.file("MorlekOrvanta.xml"),
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration><FOrvanta>"
        "<Koppelingsmethode_ItemIndex>1</Koppelingsmethode_ItemIndex>"
        "<P_SQLSERVER_Text>"
            + database.dsn()
            + "</P_SQLSERVER_Text>"
              "<AutoBevestigen_Checked>TRUE</AutoBevestigen_Checked>"
              "<SoapInlognaam_Text>uit-bestand</SoapInlognaam_Text></FOrvanta></Configuration>\r\n");
    StandIn standin(R"({"trips":[{"TripId":8,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    const ToolRun r = tool(
        intakeArgs(standin, {"AutoBevestigen=FALSE", "--settings", dir.file("MorlekOrvanta.xml").string()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(database.count("VELBORIT"), 1);
    const auto reqs = standin.requests();
    ASSERT_EQ(reqs.size(), 1u);  // confirmation switched off on the command line
    EXPECT_NE(reqs[0].body.find("<login>uit-bestand</login>"), std::string::npos);

    orvanta::test::writeFile(dir.file("broken.xml"), "<Configuration>");
    EXPECT_EQ(tool(intakeArgs(standin, {"--settings", dir.file("broken.xml").string()})).exitCode, 2);
}

// A day's log that cannot be written loses lines, not the run: the run books,
// and status says the log was not written until a line is again.
TEST(OrvantaToolIntake, ADaysLogThatCannotBeWrittenIsSaidByStatus)
{
    if (orvanta::test::onWindows())
        GTEST_SKIP() << "the link's folders under XDG_STATE_HOME; Windows keeps them under LOCALAPPDATA";
    orvanta::test::TestDatabase database(orvanta::test::Engine::SQLite);
    orvanta::test::TempDir dir;
    orvanta::platform::setEnvironment("XDG_CONFIG_HOME", dir.file("config").string());
    const auto settings = dir.file("MorlekOrvanta.xml");
    ASSERT_EQ(tool({"settings", settings.string(), "Koppelingsmethode=1", "P_SQLSERVER=" + database.dsn(),
                    "AutoBevestigen=TRUE"})
                  .exitCode,
              0);
    // Where the link's log folders would be, a file: no day's log can be made.
    std::filesystem::create_directories(dir.file("state/orvanta"));
    orvanta::test::writeFile(dir.file("state/orvanta/log"), "");
    StandIn standin(R"({"trips":[{"TripId":8,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + dir.file("state").string()};
    const ToolRun r = orvanta::test::runTool(intakeArgs(standin, {"--settings", settings.string()}), std::nullopt, env);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(database.count("VELBORIT"), 1);
    const ToolRun status = orvanta::test::runTool({"status", "--settings", settings.string()}, std::nullopt, env);
    EXPECT_EQ(status.exitCode, 1) << status.out << status.err;
    EXPECT_EQ(status.out.rfind("WARNING - het logboek van de dag in " + dir.file("state/orvanta/log").string(), 0), 0u)
        << status.out;
}

}  // namespace

namespace {

// The passwords in the environment, where only the user who runs the tool can
// read them; on the command line they still work, with a warning.
struct PasswordsGiven {
    // Wrong is for the case where both places give a password: the run can then only succeed if
    // the command line wins.
    enum class Environment { None, Right, Wrong };
    const char* name;
    Environment environment;
    bool commandLine;
};

// gtest finds this by argument-dependent lookup; without it a failure would show the parameter as
// raw bytes, pointer included.
void PrintTo(const PasswordsGiven& p, std::ostream* os)
{
    *os << p.name;
}

class OrvantaToolPasswords : public ::testing::TestWithParam<PasswordsGiven> {};

TEST_P(OrvantaToolPasswords, ReachTheDatabaseAndTheService)
{
    using orvanta::test::Engine;
    if (orvanta::test::skipWithoutEngine(Engine::PostgreSQL))
        GTEST_SKIP() << "no test PostgreSQL";
    orvanta::test::TestDatabase database(Engine::PostgreSQL);  // logs in with a password only
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    const std::string soapPassword = "soap-geheim-5";
    std::vector<std::string> args = intakeArgs(
        standin, {"Koppelingsmethode=1", "P_SQLSERVER=" + database.dsn(), "P_INLOGNAAM=" + database.user()});
    std::vector<std::string> environment;
    if (GetParam().environment != PasswordsGiven::Environment::None) {
        const bool right = GetParam().environment == PasswordsGiven::Environment::Right;
        // Both passwords are right or wrong together, so one case covers the database and the
        // service at once.
        environment = {"ORVANTA_DB_PASSWORD=" + (right ? database.password() : "fout"),
                       "ORVANTA_SOAP_PASSWORD=" + (right ? soapPassword : "fout")};
    }
    if (GetParam().commandLine) {
        args.push_back("P_PASWOORD=" + database.password());
        args.push_back("SoapWachtwoord=" + soapPassword);
    }
    // The environment goes in as the third argument; the second is left unset because these runs
    // do not need it.
    const ToolRun r = orvanta::test::runTool(args, std::nullopt, environment);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(database.count("VELBORIT"), 1);
    const auto reqs = standin.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_NE(reqs[0].body.find("<passwd>" + soapPassword + "</passwd>"), std::string::npos) << reqs[0].body;

    const std::string dbWarning = "warning: P_PASWOORD on the command line can be read by every user of this machine "
                                  "(ps); give it in the environment as ORVANTA_DB_PASSWORD\n";
    const std::string soapWarning = "warning: SoapWachtwoord on the command line can be read by every user of this "
                                    "machine (ps); give it in the environment as ORVANTA_SOAP_PASSWORD\n";
    // Compared in full: the database warning comes first, then the service's, and passwords from
    // the environment alone leave the error stream empty.
    EXPECT_EQ(r.err, GetParam().commandLine ? dbWarning + soapWarning : "");
}

// The third case gives wrong values in the environment and right ones on the command line. It has
// to succeed, and to warn just as when the environment holds nothing.
INSTANTIATE_TEST_SUITE_P(Table, OrvantaToolPasswords,
                         ::testing::Values(PasswordsGiven{"Environment", PasswordsGiven::Environment::Right, false},
                                           PasswordsGiven{"CommandLine", PasswordsGiven::Environment::None, true},
                                           PasswordsGiven{"CommandLineOverEnvironment",
                                                          PasswordsGiven::Environment::Wrong, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The administrator's recipes in the README, their settings lines word for
// word (the file and the data source aside): the link they make books,
// confirms every trip it fetched and reports both feedbacks.
std::vector<std::vector<std::string>> readmeSettingsLines()
{
    std::ifstream readme(ORVANTA_SOURCE_DIR "/README.md");
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(readme, line);) {
        // rfind with position 0 matches only at the start of the line, so a mention of the command
        // within a sentence is not picked up.
        if (line.rfind("/opt/orvanta/orvanta-tool settings ", 0) != 0)
            continue;
        // The words are split at white space below, which equals what a shell would do only while
        // the line has no quotes, backslashes or variables.
        EXPECT_EQ(line.find_first_of("'\"\\$"), std::string::npos) << "no shell quoting expected: " << line;
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
        lines.push_back(words);
    }
    return lines;
}

TEST(OrvantaToolRecipe, TheReadmesSettingsMakeALinkThatBooksConfirmsAndReports)
{
    const auto recipes = readmeSettingsLines();
    // A recipe added to the README, or one whose line starts differently, stops the test here
    // instead of going untested.
    ASSERT_EQ(recipes.size(), 2u);  // orvanta.service's and an instance's
    for (const std::vector<std::string>& words : recipes) {
        // Names the recipe's settings file in a failure message, to tell the two passes apart.
        SCOPED_TRACE(words[2]);
        TestDatabase database(Engine::SQLite);
        // Rides the dispatch has driven, one of them invoiced, waiting in the start status.
        database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                      "VALUES (0, 1, '6901', 88001, 42.5, 'Factuur 88001'), (0, 1, '6902', NULL, NULL, 'Gereden')");
        StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"},
                                     {"TripId":6,"StatusCode":0,"DateTime":"2009-12-04T15:00:00"}]})");
        orvanta::test::TempDir dir;
        const std::string file = dir.file(std::filesystem::path(words[2]).filename().string()).string();
        // Drops the program's path: words {tool, settings, file, ...} become args {settings, file,
        // ...}, so args[1] is the file name, replaced by one in the temporary folder.
        std::vector<std::string> args(words.begin() + 1, words.end());
        args[1] = file;
        // Only the data source is exchanged, for the test database; the other settings stay as the
        // README has them.
        for (std::string& a : args)
            if (a.rfind("P_SQLSERVER=", 0) == 0)
                a = "P_SQLSERVER=" + database.dsn();
        ToolRun r = tool(args);
        // ASSERT, because the jobs below read the file this command stores.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "settings stored in " + file + "\n");  // and no warning

        const std::vector<std::string> job = {"--settings",       file,        "--endpoint",
                                              standin.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"};
        // The order matters: status feedback moves both rows from 1 to 2, and invoice feedback
        // then takes the invoiced one from 2 to 3.
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"intake"}, {"feedback", "status"}, {"feedback", "invoice"}}) {
            std::vector<std::string> a = command;
            a.insert(a.end(), job.begin(), job.end());
            r = tool(a);
            EXPECT_EQ(r.exitCode, 0) << command.back() << r.out << r.err;
            if (command[0] == "intake") {
                // Searched for instead of compared as a list, since the intake also logs receiving
                // and booking the trips.
                const auto lines = messages(r.out);
                for (const char* confirmed : {"Bevestiging rit: 5 verwerkt", "Bevestiging rit: 6 verwerkt"})
                    EXPECT_NE(std::find(lines.begin(), lines.end(), confirmed), lines.end()) << confirmed << r.out;
            }
        }
        EXPECT_EQ(database.count("VELBORIT"), 2);
        // Both reported (1 to 2), the invoiced one invoiced too (2 to 3).
        EXPECT_EQ(database.count("VELBOHIS", "EXTERN_1 = '6901' AND PROC_ID = 3"), 1);
        // This row has no invoice number or amount, so the invoice run leaves it at 2.
        EXPECT_EQ(database.count("VELBOHIS", "EXTERN_1 = '6902' AND PROC_ID = 2"), 1);
        std::vector<std::string> ops;
        for (const auto& request : standin.requests())
            ops.push_back(request.op);
        // Two updates from the status run, for 6901 and 6902, and one from the invoice run, for
        // 6901. A fourth would mean that something was reported twice.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "updateTrip"), 3);
    }
}

}  // namespace
