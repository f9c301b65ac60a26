// `orvanta-tool check` against real parts: the settings file as the tool
// writes it, the password key of the test's own folder, SQLite and
// PostgreSQL through their ODBC drivers and the stand-in over HTTPS. A
// correct link checks OK and is left as it was; each broken piece is named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "db/connection.h"
#include "feedback/feedback_job.h"
#include "intake/planning_writer.h"
#include "intake/ride_writer.h"
#include "platform/ascii_case.h"
#include "service/service_constants.h"
#include "tests/support/host_side.h"
#include "tests/support/own_key_folder.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"
#include "tests/support/tool_run.h"

namespace {

using orvanta::test::Engine;
using orvanta::test::readFile;
using orvanta::test::runTool;
using orvanta::test::StandIn;
using orvanta::test::TestDatabase;
using orvanta::test::ToolRun;
using orvanta::test::writeFile;

constexpr const char* kTrips = R"({"trips":[{"TripId":8,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})";

// Replaces the first occurrence only. When `from` is absent the test is marked failed and the text
// comes back unchanged, so a case cannot pass with an edit that never happened.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class CheckCommand : public orvanta::test::OwnKeyFolder {
public:
    void SetUp() override
    {
        OwnKeyFolder::SetUp();
        standin = std::make_unique<StandIn>(kTrips);
        database = std::make_unique<TestDatabase>(Engine::SQLite);
        settings = dir_.file("MorlekOrvanta.xml");
        environment = {orvanta::test::stateFolderAt(dir_.file("state"))};
        makeSettings(database->dsn());
        setPassword("SoapWachtwoord", "geheim");
    }

    void TearDown() override
    {
        for (const auto& folder : immutable)
            std::system(("chattr -i '" + folder.string() + "'").c_str());
        OwnKeyFolder::TearDown();
    }

    // Can be called again on an existing file to point the link at another data source, as the
    // broken cases and the PostgreSQL test do. ASSERT_EQ only leaves this function; the calling
    // test goes on.
    void makeSettings(const std::string& dsn)
    {
        const ToolRun made = tool({"settings", settings.string(), "Koppelingsmethode=1", "P_SQLSERVER=" + dsn,
                                   "P_INLOGNAAM=" + database->user(), "AutoIn=TRUE", "AutoBevestigen=TRUE",
                                   "xBezet=TRUE", "xbss=1", "xbes=2", "SoapInlognaam=klant"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // The extra variables count for this one call. A later check() runs without them, which is how
    // a password can be stored under one key and read under another.
    void setPassword(const std::string& name, const std::string& password,
                     const std::vector<std::string>& extraEnvironment = {})
    {
        std::vector<std::string> env = environment;
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        // The password goes in as a line on standard input, not as an argument.
        const ToolRun r = runTool({"set-password", settings.string(), name}, password + "\n", env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    ToolRun tool(const std::vector<std::string>& args) const { return runTool(args, std::nullopt, environment); }
    std::filesystem::path file(const std::string& name) const { return dir_.file(name); }

    ToolRun check() const
    {
        return tool({"check", "--settings", settings.string(), "--endpoint", standin->endpoint(), "--ca-file",
                     caFile.string()});
    }

    // Only retrieveTrips reached the service: nothing confirmed or updated.
    void expectOnlyTripRequests() const
    {
        for (const auto& request : standin->requests()) {
            EXPECT_EQ(request.body.find("confirmTrip"), std::string::npos) << request.body;
            EXPECT_EQ(request.body.find("updateTrip"), std::string::npos) << request.body;
        }
    }

    std::unique_ptr<StandIn> standin;
    std::unique_ptr<TestDatabase> database;
    std::filesystem::path settings;
    std::vector<std::string> environment;
    std::vector<std::filesystem::path> immutable;  // made writable again at the end
    std::filesystem::path caFile = ORVANTA_TEST_PKI_DIR "/ca.pem";
};

TEST_F(CheckCommand, ACorrectLinkChecksOkAndIsLeftAsItWas)
{
    database->exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1) VALUES (0, 1, '8')");
    const std::string before = readFile(TestDatabase::sqlitePath());
    const std::string settingsBefore = readFile(settings);

    const ToolRun r = check();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("check: all OK\n"), std::string::npos) << r.out;
    for (const std::string& line : std::vector<std::string>{
             "OK       settings ", "OK       password SoapWachtwoord: opens with the password key ",
             "OK       dispatch database: data source " + database->dsn() + " is defined in ",
             "OK       tables and columns: VELBORIT (29 columns), VELBOHIS (6 columns)",
             "OK       ride numbers: the counter table KQ_RIT_TELLER gives the next number",
             "OK       ride writer: a made-up trip with the longest texts booked and changed in VELBORIT as the link "
             "writes it, under the write lock",
             "OK       status feedback: its rows read and a made-up row moved to its end status in VELBOHIS",
             "OK       trip request: retrieveTrips as klant: code 100 (OK), 1 trip waiting"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    const auto requests = standin->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("retrieveTrips"), std::string::npos);
    expectOnlyTripRequests();
    EXPECT_TRUE(readFile(TestDatabase::sqlitePath()) == before) << "the dispatch database changed";
    EXPECT_EQ(readFile(settings), settingsBefore);
}

TEST_F(CheckCommand, AUnitsLinkIsCheckedAsItsUnitRunsIt)
{
    if (orvanta::test::onWindows())
        GTEST_SKIP() << "systemd's units and their folders; Windows has its service manager's";
    const orvanta::test::TempDir root;
    std::filesystem::create_directories(root.path() / "etc/orvanta");
    std::filesystem::create_directories(root.path() / "var/lib/orvanta");
    const std::string port = std::to_string(standin->port());
    writeFile(root.path() / "etc/orvanta/b.env", "ORVANTA_SERVE_OPTIONS=\"--service-host localhost:" + port
                                                     + " --ca-file " ORVANTA_TEST_PKI_DIR "/ca.pem\"\n");
    const std::vector<std::string> unit = {"ORVANTA_ROOT=" + root.path().string()};
    ASSERT_EQ(runTool({"settings", "--instance", "b", "Koppelingsmethode=1", "P_SQLSERVER=" + database->dsn(),
                       "AutoIn=TRUE", "AutoBevestigen=TRUE"},
                      std::nullopt, unit)
                  .exitCode,
              0);
    // The password under the unit's key, as set-password is run for it.
    const ToolRun set = runTool({"set-password", (root.path() / "etc/orvanta/b.xml").string(), "SoapWachtwoord"},
                                "geheim\n", {orvanta::test::keyFolderAt(root.path() / "var/lib/orvanta/config")});
    ASSERT_EQ(set.exitCode, 0) << set.err;

    const ToolRun r = runTool({"check", "--instance", "b"}, std::nullopt, unit);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("health folder: " + (root.path() / "var/lib/orvanta/instance/b").string()), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("log folder: " + (root.path() / "var/log/orvanta/instance/b").string()), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("service host localhost:" + port + ": resolves"), std::string::npos) << r.out;
    EXPECT_EQ(standin->requests().size(), 1u);
    expectOnlyTripRequests();
    // A check leaves no trace in the unit's folders: no health, no day's log.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "var/lib/orvanta/instance/b/health"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "var/log/orvanta/instance/b"));

    // A variable typed wrong is one the unit runs without: named, with the one meant.
    writeFile(root.path() / "etc/orvanta/b.env",
              readFile(root.path() / "etc/orvanta/b.env") + "ORVANTA_SERVE_OPTION=--service-host elsewhere.example\n");
    const ToolRun typo = runTool({"check", "--instance", "b"}, std::nullopt, unit);
    EXPECT_EQ(typo.exitCode, 1) << typo.out << typo.err;
    EXPECT_NE(typo.out.find("WARNING  unit options " + (root.path() / "etc/orvanta/b.env").string()
                            + ": ORVANTA_SERVE_OPTION is no variable the link reads (ORVANTA_SERVE_OPTIONS is)"),
              std::string::npos)
        << typo.out;
}

// Link method 0 on another engine (--planning-odbc, as a trial takes it): the
// planning writer's tables are the ones checked, and a missing one is named.
TEST_F(CheckCommand, LinkMethodZeroChecksThePlanningWritersTables)
{
    ASSERT_EQ(tool({"settings", settings.string(), "Koppelingsmethode=0", "P_SQLSERVER=sql.example", "xBezet=FALSE"})
                  .exitCode,
              0);
    const auto checkPlanning = [&] {
        return tool({"check", "--settings", settings.string(), "--planning-odbc", database->connectionString(),
                     "--endpoint", standin->endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"});
    };
    ToolRun r = checkPlanning();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("OK       tables and columns: Constanten (3 columns), planning (58 columns) as the planning "
                         "writer uses them"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("OK       planning writer: a made-up trip with the longest texts booked and changed in "
                         "planning"),
              std::string::npos)
        << r.out;

    database->exec("DROP TABLE Constanten");
    r = checkPlanning();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("PROBLEM  tables and columns: table Constanten is missing"), std::string::npos) << r.out;
}

// A look-up column without an index is warned of, and why it matters; the
// link can still run.
TEST_F(CheckCommand, LookUpColumnWithoutAnIndexIsWarnedOf)
{
    const std::string warning = "WARNING  tables and columns: no index on VELBORIT.EXTERN_1: the writer finds every "
                                "trip by it";
    ToolRun r = check();
    EXPECT_EQ(r.out.find(warning), std::string::npos) << r.out;
    database->exec("DROP INDEX velborit_extern_1");
    r = check();
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a burst of trips slows down as the table grows"), std::string::npos) << r.out;
    EXPECT_NE(r.exitCode, 2) << r.out;
}

// One broken piece at a time: the check exits 2 and its line names the piece.
struct BrokenPiece {
    // Becomes the last part of the test's name, so it may hold only letters and digits and must be
    // unique in the table.
    const char* name;
    // Called after SetUp, so it starts from a link that is whole.
    std::function<void(CheckCommand&)> breakIt;
    // Text that has to occur somewhere in the report; it need not be a full line.
    const char* line;
};

class CheckCommandBroken : public CheckCommand, public testing::WithParamInterface<BrokenPiece> {};

TEST_P(CheckCommandBroken, IsNamedAndStopsTheLink)
{
    // What the Windows build under Wine cannot be given: a data source made by the test (odbc32
    // reads the configuration Wine was started with), chattr, the key file at its Linux place.
    static const std::map<std::string, const char*> notOnWindows = {
        {"DatabaseFolderNotWritable", "chattr and a data source of the test's own"},
        {"FileThatIsNoDatabase", "a data source of the test's own"},
        {"KeyGone", "the key file at its place under XDG_CONFIG_HOME"},
        {"KeyCutShort", "the key file at its place under XDG_CONFIG_HOME"}};
    if (const auto why = notOnWindows.find(GetParam().name); orvanta::test::onWindows() && why != notOnWindows.end())
        GTEST_SKIP() << why->second;
    GetParam().breakIt(*this);
    const std::string before = readFile(TestDatabase::sqlitePath());
    const ToolRun r = check();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find(GetParam().line), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("that would stop the link\n"), std::string::npos) << r.out;
    expectOnlyTripRequests();
    EXPECT_TRUE(readFile(TestDatabase::sqlitePath()) == before) << "the dispatch database changed";
    EXPECT_FALSE(std::filesystem::exists(file("typo.db"))) << "a database file made";
}

struct BrokenPieces {
    static void undefinedDataSource(CheckCommand& c) { c.makeSettings("orvanta_nowhere"); }
    // A data source of this test's own, in an ODBC configuration of its own.
    static void ownDataSource(CheckCommand& c, const std::string& drivers, const std::string& dsn,
                              const std::string& entry)
    {
        const auto odbc = c.file("odbc");
        std::filesystem::create_directories(odbc);
        writeFile(odbc / "odbcinst.ini", drivers);
        writeFile(odbc / "odbc.ini", "[" + dsn + "]\n" + entry);
        writeFile(odbc / "user.ini", "");
        orvanta::test::registerOdbcConfig("[" + dsn + "]\n" + entry, drivers);
        c.environment.push_back("ODBCSYSINI=" + orvanta::test::hostPath(odbc));
        c.environment.push_back("ODBCINI=" + orvanta::test::hostPath(odbc / "user.ini"));
        c.makeSettings(dsn);
    }
    // A data source whose driver's library is not there.
    static void driverThatDoesNotLoad(CheckCommand& c)
    {
        ownDataSource(c, "[Gone]\nDriver=/nonexistent/libgoneodbc.so\n", "orvanta_gone",
                      "Driver=Gone\nDatabase=/nonexistent/dispatch.db\n");
    }
    static void missingColumn(CheckCommand& c) { c.database->exec("ALTER TABLE VELBORIT DROP COLUMN MEMO"); }
    static void missingCounter(CheckCommand& c) { c.database->exec("DROP TABLE KQ_RIT_TELLER"); }
    // The table is there, its one row too, but not the column the link bumps.
    static void counterWithoutItsColumn(CheckCommand& c)
    {
        c.database->exec("DROP TABLE KQ_RIT_TELLER");
        c.database->exec("CREATE TABLE KQ_RIT_TELLER (ID INTEGER)");
        c.database->exec("INSERT INTO KQ_RIT_TELLER VALUES (1)");
    }
    // A SQLite data source whose file is not there: the driver would make an
    // empty one, which the check must not leave behind.
    static void databaseFileNotThere(CheckCommand& c)
    {
        ownDataSource(c, "[SQLite3]\nDriver=libsqlite3odbc.so\n", "orvanta_nofile",
                      "Driver=SQLite3\nDatabase=" + orvanta::test::hostPath(c.file("typo.db")) + "\n");
    }
    // The database file in a folder no one may write, root included (SQLite
    // makes its journal beside the file): as a service user's folder of root's.
    static void databaseFolderNotWritable(CheckCommand& c)
    {
        const auto folder = c.file("readonly");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(TestDatabase::sqlitePath(), folder / "dispatch.db");
        ownDataSource(c, "[SQLite3]\nDriver=libsqlite3odbc.so\n", "orvanta_readonly",
                      "Driver=SQLite3\nDatabase=" + orvanta::test::hostPath(folder / "dispatch.db") + "\n");
        ASSERT_EQ(std::system(("chattr +i '" + folder.string() + "'").c_str()), 0);
        c.immutable.push_back(folder);
    }
    static void fileThatIsNoDatabase(CheckCommand& c)
    {
        writeFile(c.file("notes.db"), std::string(4096, 'x'));
        ownDataSource(c, "[SQLite3]\nDriver=libsqlite3odbc.so\n", "orvanta_notes",
                      "Driver=SQLite3\nDatabase=" + orvanta::test::hostPath(c.file("notes.db")) + "\n");
    }
    static void certificateFor(CheckCommand& c, const char* cert)
    {
        c.standin = std::make_unique<StandIn>(kTrips, cert);
    }
    static void caFileCutShort(CheckCommand& c)
    {
        const std::string pem = readFile(c.caFile);
        c.caFile = c.file("cut.pem");
        writeFile(c.caFile, pem.substr(0, pem.size() / 2));
    }
    // The password key cut short: the passwords stored under it cannot open.
    static void keyCutShort(CheckCommand& c)
    {
        const auto key = c.file("config/orvanta/password.key");
        const std::string whole = readFile(key);
        writeFile(key, whole.substr(0, 10));
    }
    static void keyGone(CheckCommand& c) { std::filesystem::remove(c.file("config/orvanta/password.key")); }
    static void answerWithoutResult(CheckCommand& c)
    {
        // The operation's answer element, without its result element.
        c.standin->setScenario(R"({"answers":[{"op":"retrieveTrips","content_type":"text/xml; charset=utf-8","body":)"
                               R"("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope )"
                               R"(xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>)"
                               R"(<retrieveTripsResponse xmlns=\")"
                               + orvanta::service::ServiceNamespace() + R"(\"/></soap:Body></soap:Envelope>"}]})");
    }
    static void refusedLogin(CheckCommand& c) { c.standin->setScenario(R"({"code":210,"message":"Geen toegang"})"); }
    // Set under a key this user does not have: another user's or machine's.
    static void passwordOfAnotherKey(CheckCommand& c)
    {
        c.setPassword("SoapWachtwoord", "geheim", {orvanta::test::keyFolderAt(c.file("elsewhere"))});
    }
    // A folder under a regular file can never be made, for root too.
    static void stateFolderUnderAFile(CheckCommand& c)
    {
        c.environment = {orvanta::test::stateFolderAt(c.settings / "state")};
    }
};

INSTANTIATE_TEST_SUITE_P(
    Table, CheckCommandBroken,
    testing::Values(
        BrokenPiece{"UndefinedDataSource", BrokenPieces::undefinedDataSource,
                    "PROBLEM  dispatch database: the data source orvanta_nowhere is not defined in "},
        BrokenPiece{"DriverThatDoesNotLoad", BrokenPieces::driverThatDoesNotLoad,
                    "PROBLEM  database driver: the driver's library /nonexistent/libgoneodbc.so is not there"},
        BrokenPiece{
            "MissingColumn", BrokenPieces::missingColumn,
            "PROBLEM  tables and columns: VELBORIT.MEMO is missing: needed by the ride writer and the feedback; "
            "add them as " ORVANTA_DB_SCHEMA_DIR "/sqlite.sql shows"},
        BrokenPiece{"MissingRideNumberCounter", BrokenPieces::missingCounter,
                    "PROBLEM  ride numbers: no ride numbers: "},
        BrokenPiece{"CounterWithoutItsColumn", BrokenPieces::counterWithoutItsColumn,
                    "PROBLEM  ride numbers: no ride numbers: "},
        BrokenPiece{"DatabaseFileNotThere", BrokenPieces::databaseFileNotThere,
                    "is not there; correct its Database= line"},
        BrokenPiece{"DatabaseFolderNotWritable", BrokenPieces::databaseFolderNotWritable,
                    "cannot write the database file "},
        BrokenPiece{"FileThatIsNoDatabase", BrokenPieces::fileThatIsNoDatabase,
                    "is no SQLite database: correct "
                    "Database= of the data source"},
        BrokenPiece{"StatusNumberNoNumber",
                    [](CheckCommand& c) {
                        writeFile(c.settings, replaced(readFile(c.settings), "<xbss_Text>1<", "<xbss_Text>een<"));
                    },
                    "PROBLEM  status feedback: 'een' is not a valid integer value; the feedback reads "
                    "StandaardDebiteur and its status numbers (xbss, xbes) as whole numbers"},
        BrokenPiece{"CertificateForAnotherHost", [](CheckCommand& c) { BrokenPieces::certificateFor(c, "wronghost"); },
                    ": wrong name: it is for another host"},
        BrokenPiece{"CertificateOfAnUnknownIssuer",
                    [](CheckCommand& c) { BrokenPieces::certificateFor(c, "selfsigned"); },
                    ": unknown issuer: no trusted CA signed it"},
        BrokenPiece{"ExpiredCertificate", [](CheckCommand& c) { BrokenPieces::certificateFor(c, "expired"); },
                    ": expired (or not valid yet)"},
        BrokenPiece{"CaFileIsAFolder", [](CheckCommand& c) { c.caFile = ORVANTA_TEST_PKI_DIR; },
                    "PROBLEM  CA file: the CA file " ORVANTA_TEST_PKI_DIR " is a folder"},
        BrokenPiece{"CaFileIsAKey", [](CheckCommand& c) { c.caFile = ORVANTA_TEST_PKI_DIR "/server.key"; },
                    "holds no certificate but a private key"},
        BrokenPiece{"CaFileCutShort", BrokenPieces::caFileCutShort, "holds a certificate that is cut short or damaged"},
        BrokenPiece{"KeyCutShort", BrokenPieces::keyCutShort,
                    "PROBLEM  password SoapWachtwoord: stored protected, but it does not open: the password key "},
        BrokenPiece{"KeyGone", BrokenPieces::keyGone,
                    "PROBLEM  password SoapWachtwoord: stored protected, but it does not open: the password key "},
        BrokenPiece{"AnswerWithoutResult", BrokenPieces::answerWithoutResult,
                    "PROBLEM  trip request: retrieveTrips as klant: the service answered without a result"},
        BrokenPiece{"RefusedLogin", BrokenPieces::refusedLogin,
                    "PROBLEM  trip request: retrieveTrips as klant: the service refused the login or the request, "
                    "code 210 (Geen toegang)"},
        BrokenPiece{"PasswordOfAnotherKey", BrokenPieces::passwordOfAnotherKey,
                    "PROBLEM  password SoapWachtwoord: stored protected, but it does not open with the password key "},
        BrokenPiece{"StateFolderUnderAFile", BrokenPieces::stateFolderUnderAFile, "is not a folder, so "}),
    [](const auto& info) { return std::string(info.param.name); });

// The link makes its lock files, not their folder: one that is not there is
// a warning on the folder's line as on the write lock's, never an OK.
TEST_F(CheckCommand, ALockFolderThatIsNotThereIsNoOk)
{
    environment.push_back("ORVANTA_LOCK_DIR=" + file("no-locks").string());
    const ToolRun r = check();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING  lock folder: " + file("no-locks").string() + " is not there"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("WARNING  ride writer: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("OK       lock folder"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(file("no-locks")));
}

// Exit code 1 lies between all OK (0) and a problem (2): the link would run, but not do what its
// settings suggest.
TEST_F(CheckCommand, AConfigurationThatDoesNothingUsefulIsAWarning)
{
    struct Case {
        std::vector<std::string> change;
        const char* line;
    };
    // SetUp wrote xbss=1 and xbes=2. The second case makes both 1, so the two status numbers are
    // no longer different.
    for (const Case& c : {Case{{"AutoBevestigen=FALSE"}, "AutoIn staat aan maar AutoBevestigen uit"},
                          Case{{"xbes=1"}, "xBezet is on without its status numbers"}}) {
        std::vector<std::string> args = {"settings", settings.string()};
        args.insert(args.end(), c.change.begin(), c.change.end());
        ASSERT_EQ(tool(args).exitCode, 0);
        const ToolRun r = check();
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("WARNING  settings ") + settings.string() + ": " + c.line), std::string::npos)
            << r.out;
        // Puts back both values, whichever case ran, so that the next one starts without the
        // previous warning.
        ASSERT_EQ(tool({"settings", settings.string(), "AutoBevestigen=TRUE", "xbes=2"}).exitCode, 0);
    }
}

// What the link reads leniently, and names it reads for no setting: the link
// runs, so each is a warning saying what the link makes of it.
TEST_F(CheckCommand, ValuesReadLenientlyAndNamesNobodyReadsAreWarnings)
{
    struct Case {
        const char* from;
        const char* to;
        const char* line;
    };
    const std::string original = readFile(settings);
    for (const Case& c :
         {Case{"<AutoIn_Checked>TRUE<", "<AutoIn_Checked>yes<",
               "AutoIn holds \"yes\", which the link takes as ticked; write TRUE"},
          Case{"<xInterval_Text>1<", "<xInterval_Text>elke minuut<",
               "xInterval holds \"elke minuut\", which the intake timer reads as 0: an intake every 1 min"},
          Case{"<xInterval_Text>1<", "<xInterval_Text>0<",
               "xInterval holds \"0\", which the intake timer reads as 0: an intake every 1 min"},
          Case{"<AutoBevestigen_Checked>",
               "<AutoBevestigen_Chekced>TRUE</AutoBevestigen_Chekced><AutoBevestigen_Checked>",
               "AutoBevestigen_Chekced is no setting the link reads (AutoBevestigen_Checked is)"},
          Case{"<xBezet_Checked>", "<XBEZET_CHECKED>FALSE</XBEZET_CHECKED><xBezet_Checked>",
               "xBezet_Checked stands there twice: the link reads the first, holding \"FALSE\", and not the one "
               "holding \"TRUE\""}}) {
        writeFile(settings, replaced(original, c.from, c.to));
        const ToolRun r = check();
        EXPECT_EQ(r.exitCode, 1) << c.to << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("WARNING  settings ") + settings.string() + ": " + c.line), std::string::npos)
            << r.out;
    }
}

// A machine lock file the link cannot use: the link writes under the
// database's own lock, and the write's line says so instead of an OK; the
// link still books, so it is a warning.
TEST_F(CheckCommand, AWriteLockWithoutItsLockFileIsSaid)
{
    environment.push_back("ORVANTA_LOCK_DIR=" + (settings / "locks").string());  // under a file: never made
    const ToolRun r = check();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING  ride writer: a made-up trip with the longest texts booked and changed in VELBORIT "
                         "as the link writes it, under the write lock; rolled back, nothing kept; but "
                         "Vergrendelbestand "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("WARNING  lock folder: "), std::string::npos) << r.out;
}

// A password key others may read: the link runs, but its passwords are open to them.
TEST_F(CheckCommand, APasswordKeyOthersMayReadIsAWarning)
{
    if (orvanta::test::onWindows())
        GTEST_SKIP() << "a file's rights for group and others; on Windows the key file is sealed for its user";
    const auto key = file("config/orvanta/password.key");
    std::filesystem::permissions(key, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    const ToolRun r = check();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING  password key: " + key.string() + " may be read by users other than "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("OK       password SoapWachtwoord: opens with the password key "), std::string::npos) << r.out;
}

// A state folder on a file system that is all but full: the link runs, but
// lines of its day's log and its health would be lost.
TEST_F(CheckCommand, AFolderOnAFullFileSystemIsAWarning)
{
    const auto small = file("small");
    std::filesystem::create_directories(small);
    if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    environment = {orvanta::test::stateFolderAt(small)};
    const ToolRun r = check();
    std::system(("umount '" + small.string() + "'").c_str());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING  health folder: " + small.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KB free: lines of the day's log, the health state or the database's writes may be lost"),
              std::string::npos)
        << r.out;
}

TEST_F(CheckCommand, WithoutSettingsTheStepsThatNeedThemAreSkipped)
{
    // Only the settings file goes; the database and the service are still there. The steps below
    // are therefore skipped for want of settings and not because they failed.
    std::filesystem::remove(settings);
    const ToolRun r = check();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("PROBLEM  settings " + settings.string() + ": settings file not found"), std::string::npos)
        << r.out;
    for (const char* line :
         {"SKIPPED  password P_PASWOORD: the settings did not load",
          "SKIPPED  database login: the settings did not load", "SKIPPED  trip request: the settings did not load"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Skipped means not tried: the service must not have been called at all.
    EXPECT_TRUE(standin->requests().empty());
}

// Another link writing the same table: the lock is waited for no longer
// than the statement limit, and named.
TEST_F(CheckCommand, AWriteLockHeldElsewhereIsNamed)
{
    orvanta::db::Connection& other = database->connection();
    other.begin();
    database->exec("UPDATE VELBORIT SET RIT = RIT WHERE 0 = 1");  // SQLite's write lock, held until the rollback
    const ToolRun r = tool({"check", "--settings", settings.string(), "--endpoint", standin->endpoint(), "--ca-file",
                            ORVANTA_TEST_PKI_DIR "/ca.pem", "--statement-limit", "2"});
    other.rollback();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("PROBLEM  ride numbers: no ride numbers: De database antwoordde niet op tijd: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("another session holds a lock on the table or the database"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SKIPPED  ride writer: the database did not answer in time"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("OK       tables and columns: "), std::string::npos) << r.out;
}

// A service that takes the call and never answers holds the check no longer
// than its own bound on the call (curl's clock: 15 s without a byte).
TEST_F(CheckCommand, ASilentServiceEndsTheCheckWithinItsBound)
{
    standin->setScenario(R"({"answers":[{"op":"*","stall":120}]})");
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r = check();
    // 60 s leaves ample room above the 15 s bound for the other steps and a slow machine. The
    // steady clock is not moved by changes of the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    // The connection itself is fine here, so the certificate step passes and the fault is put on
    // the trip request alone.
    EXPECT_NE(r.out.find("OK       certificate of localhost:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PROBLEM  trip request: retrieveTrips as klant: "), std::string::npos) << r.out;
}

// A check that cannot run is UNKNOWN to a monitor, as status's.
TEST_F(CheckCommand, WrongUseIsUnknown)
{
    // An unknown option, a setting given where none belongs, and an instance name that would lead
    // out of its folder. Each ends with exit code 3 and leaves standard output empty; the message
    // goes to standard error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--bogus"},
          std::vector<std::string>{"check", "--settings", settings.string(), "AutoIn=FALSE"},
          std::vector<std::string>{"check", "--instance", ".."}}) {
        const ToolRun r = tool(args);
        EXPECT_EQ(r.exitCode, 3) << args.back() << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "");
    }
    const ToolRun help = tool({"check", "--bogus"});
    EXPECT_NE(help.err.find("unknown option: --bogus\nusage: orvanta-tool check "), std::string::npos) << help.err;
    EXPECT_TRUE(standin->requests().empty());
}

// The catalog of a server engine: the same columns found, a dropped one
// named, and the ride-number function found without drawing a number.
TEST_F(CheckCommand, OnPostgreSqlTheColumnsAndTheRideNumberFunctionAreFound)
{
    if (orvanta::test::skipWithoutEngine(Engine::PostgreSQL))
        GTEST_SKIP() << "no test PostgreSQL";
    // Takes the place of SetUp's SQLite database, so the data source, user and password in the
    // settings all have to follow. This comes after the skip, as the constructor throws when there
    // is no server.
    database = std::make_unique<TestDatabase>(Engine::PostgreSQL);
    makeSettings(database->dsn());
    setPassword("P_PASWOORD", database->password());
    // Both columns are needed: the first nextval on a fresh sequence leaves last_value as it was
    // and only turns is_called on, so last_value alone would miss one number being drawn.
    const auto sequence = [&] {
        const auto row = database->row("SELECT last_value, is_called FROM kq_rit_seq");
        return row.values.at(0).toText() + "/" + row.values.at(1).toText();
    };
    const std::string before = sequence();

    ToolRun r = check();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("OK       ride numbers: the procedure KQ_GET_NEXT_RIT_ID is there"), std::string::npos)
        << r.out;
    EXPECT_EQ(sequence(), before);

    database->exec("ALTER TABLE velborit DROP COLUMN memo");
    // The second fault is of another kind, a column that exists with the wrong type. One check has
    // to report both, so it may not stop at the first.
    database->exec("ALTER TABLE velbohis ALTER COLUMN proc_id TYPE varchar(10)");
    r = check();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("VELBORIT.MEMO is missing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VELBOHIS.PROC_ID is varchar, which cannot hold a number"), std::string::npos) << r.out;
    EXPECT_EQ(database->count("VELBORIT"), 0);

    // The stored password opens with the key but is not the server's, so the login step fails and
    // the steps after it are skipped.
    setPassword("P_PASWOORD", "not the password");
    r = check();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("PROBLEM  database login: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the database refused the login: check P_INLOGNAAM and P_PASWOORD"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("SKIPPED  tables and columns: no login"), std::string::npos) << r.out;
}

// The link's own writes against a server engine that refuses one of them,
// one broken piece at a time, with a login of its own as a dispatch database
// gives the link (not the owner, no superuser): each said with its cause, and
// nothing kept, every row and the ride-number sequence compared after.
struct RefusedWrite {
    const char* name;
    std::vector<std::string> sql;  // after the clerk's grants
    const char* line;              // none: a correct link, exit 0
};
struct ServerEngine {
    const char* name;
    Engine engine;
    // The clerk made and given the link's rights; taken away again; the state compared.
    std::function<std::vector<std::string>(const std::string&clerk)> makeClerk, dropClerk;
    std::vector<std::string> contents;
    std::function<std::vector<RefusedWrite>(const std::string& clerk)> cases;
};

class CheckCommandOnServer : public CheckCommand, public testing::WithParamInterface<ServerEngine> {};

TEST_P(CheckCommandOnServer, EachRefusedWriteIsNamedAndNothingIsKept)
{
    const ServerEngine& e = GetParam();
    if (orvanta::test::skipWithoutEngine(e.engine))
        GTEST_SKIP() << "no test " << e.name;
    const std::string clerk = "clerk_" + std::to_string(::getpid());
    for (const RefusedWrite& c : e.cases(clerk)) {
        SCOPED_TRACE(c.name);
        database = std::make_unique<TestDatabase>(e.engine);
        for (const std::string& sql : e.makeClerk(clerk))
            database->exec(sql);
        for (const std::string& sql : c.sql)
            database->exec(sql);
        database->exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1) VALUES (0, 1, '8')");
        const auto contents = [&] {
            std::string all;
            for (const std::string& q : e.contents)
                for (const auto& row : database->select(q))
                    for (const auto& v : row.values)
                        all += (v.isNull() ? "NULL" : v.toText()) + "|";
            return all;
        };
        const std::string before = contents();
        ASSERT_EQ(
            tool({"settings", settings.string(), "P_SQLSERVER=" + database->dsn(), "P_INLOGNAAM=" + clerk}).exitCode,
            0);
        setPassword("P_PASWOORD", "klerk-pw");
        const ToolRun r = check();
        for (const std::string& sql : e.dropClerk(clerk))
            database->exec(sql);
        EXPECT_EQ(r.exitCode, c.line ? 2 : 0) << r.out << r.err;
        if (c.line) {
            EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        }
        EXPECT_EQ(contents(), before) << "the dispatch database changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, CheckCommandOnServer,
    testing::Values(
        ServerEngine{
            "PostgreSQL",
            Engine::PostgreSQL,
            [](const std::string& clerk) {
                return std::vector<std::string>{"DROP ROLE IF EXISTS " + clerk,
                                                "CREATE ROLE " + clerk + " LOGIN PASSWORD 'klerk-pw'",
                                                // The test schema is made afresh: PUBLIC has no use of it.
                                                "GRANT USAGE ON SCHEMA public TO " + clerk,
                                                "GRANT SELECT, INSERT, UPDATE ON velborit, velbohis TO " + clerk,
                                                "GRANT USAGE, UPDATE ON SEQUENCE kq_rit_seq TO " + clerk};
            },
            [](const std::string& clerk) {
                return std::vector<std::string>{"DROP OWNED BY " + clerk, "DROP ROLE " + clerk};
            },
            {"SELECT * FROM velborit ORDER BY rit", "SELECT * FROM velbohis ORDER BY his_id",
             "SELECT last_value, is_called FROM kq_rit_seq"},
            [](const std::string& clerk) {
                return std::vector<RefusedWrite>{
                    {"correct", {}, nullptr},
                    {"INSERT revoked",
                     {"REVOKE INSERT ON velborit FROM " + clerk},
                     "PROBLEM  ride writer: ERROR: permission denied for table velborit"},
                    {"UPDATE on the history revoked",
                     {"REVOKE UPDATE ON velbohis FROM " + clerk},
                     "PROBLEM  status feedback: ERROR: permission denied for table velbohis"},
                    {"an extra NOT NULL column",
                     {"ALTER TABLE velborit ADD COLUMN extra integer NOT NULL"},
                     "PROBLEM  ride writer: ERROR: null value in column \"extra\""},
                    {"EXTERN_1 too narrow",
                     {"ALTER TABLE velborit ALTER COLUMN extern_1 TYPE varchar(8)"},
                     "PROBLEM  ride writer: value too long for VELBORIT.EXTERN_1: 10 characters written, the column "
                     "takes 8; widen the column"}};
            }},
        ServerEngine{
            "MariaDB",
            Engine::MariaDB,
            [](const std::string& clerk) {
                const std::string who = "'" + clerk + "'@'127.0.0.1'";  // as the test servers' own login
                return std::vector<std::string>{"DROP USER IF EXISTS " + who,
                                                "CREATE USER " + who + " IDENTIFIED BY 'klerk-pw'",
                                                "GRANT SELECT, INSERT, UPDATE ON VELBORIT TO " + who,
                                                "GRANT SELECT, INSERT, UPDATE ON VELBOHIS TO " + who,
                                                "GRANT EXECUTE ON PROCEDURE KQ_GET_NEXT_RIT_ID TO " + who};
            },
            [](const std::string& clerk) { return std::vector<std::string>{"DROP USER '" + clerk + "'@'127.0.0.1'"}; },
            {"SELECT * FROM VELBORIT ORDER BY RIT", "SELECT * FROM VELBOHIS ORDER BY HIS_ID",
             "SELECT next_not_cached_value FROM KQ_RIT_SEQ"},
            [](const std::string& clerk) {
                const std::vector<std::string> revokeInsert = {"REVOKE INSERT ON VELBORIT FROM '" + clerk
                                                               + "'@'127.0.0.1'"};
                return std::vector<RefusedWrite>{
                    {"correct", {}, nullptr},
                    {"INSERT revoked", revokeInsert, "INSERT command denied to user"},
                    {"an extra NOT NULL column",
                     {"ALTER TABLE VELBORIT ADD COLUMN EXTRA INT NOT NULL"},
                     "doesn't have a default value; a column the link does not fill must not be empty"},
                    {"EXTERN_1 too narrow",
                     {"ALTER TABLE VELBORIT MODIFY EXTERN_1 VARCHAR(8)"},
                     "PROBLEM  ride writer: value too long for VELBORIT.EXTERN_1: 10 characters written, the column "
                     "takes 8; widen the column"}};
            }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The columns each writer and the feedback declare for the check are the
// ones they use: the test schema holds exactly those (its tables' keys
// aside), and the intake and feedback tests fail on any other column they
// would write. A column added to a writer and its schema but not to its
// list shows here.
TEST(ColumnsUsed, AreTheTestSchemasColumns)
{
    // Compares sets both ways: a column that is declared but absent from the schema fails, and so
    // does one in the schema that nobody declares.
    orvanta::test::TestDatabase database(orvanta::test::Engine::SQLite);
    orvanta::db::Connection c("columns");
    // A second connection, without user or password, to the file the TestDatabase has just filled.
    c.setBeforeConnect([&] { return orvanta::db::ConnectSpec{{}, database.dsn(), {}, {}}; });
    // Names are compared in capitals, so a different spelling in a list or the schema does not
    // count as a difference.
    const auto upper = [](std::string_view s) { return orvanta::platform::upperAscii(std::string(s)); };
    std::map<std::string, std::set<std::string>> declared, inSchema;
    for (const auto& list : {orvanta::intake::RideWriter::columnsUsed(), orvanta::intake::PlanningWriter::columnsUsed(),
                             orvanta::feedback::FeedbackJob::columnsUsed()})
        for (const auto& column : list)
            declared[upper(column.table)].insert(upper(column.column));
    // Only tables that occur in a list are looked up. A table no list names is not compared, so a
    // new one goes unnoticed here until some writer declares a column of it.
    for (const auto& [table, columns] : declared)
        for (const auto& column : c.columns(table))
            if (upper(column.name) != "HIS_ID")  // the history's own key, found by the feedback at run time
                inSchema[table].insert(upper(column.name));
    EXPECT_EQ(declared, inSchema);
}

}  // namespace
