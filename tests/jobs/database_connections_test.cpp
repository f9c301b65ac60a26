// The two connections built from the settings. The SQL Server one is checked
// with the real FreeTDS driver against a loopback listener that decodes the
// login it sends: no SQL Server runs here.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/settings_map.h"
#include "db/errors.h"
#include "jobs/database_connections.h"
#include "jobs/silent_abort.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using Lines = std::vector<std::string>;

namespace {

// What FreeTDS sent in its LOGIN7 packet.
QJsonObject loginSeenByServer(config::SettingsMap& settings, const std::string& portPlaceholder)
{
    test::TempDir dir;
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("python3", "python3", ORVANTA_SOURCE_DIR "/tests/support/tds_login_listener.py",
               dir.file("port").c_str(), dir.file("login.json").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string port;
    for (int i = 0; i < 500 && port.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port = test::readFile(dir.file("port"));
    }
    std::string server = settings.text("P_SQLSERVER");
    server.replace(server.find(portPlaceholder), portPlaceholder.size(), port);
    settings.set("P_SQLSERVER", server);

    test::RecordingHost host;
    jobs::DatabaseConnections connections(settings, host);
    connections.planningConnection().setLoginTimeout(std::chrono::seconds(5));
    EXPECT_THROW(connections.planningConnection().open(), db::DbError);  // the listener hangs up after the login
    int status = 0;
    waitpid(pid, &status, 0);
    return QJsonDocument::fromJson(QByteArray::fromStdString(test::readFile(dir.file("login.json")))).object();
}

TEST(DatabaseConnections, SqlServerStringQuotesEveryValue)
{
    config::SettingsMap s;
    s.set("P_SQLSERVER", "db.example");
    s.set("P_DATABASE", "Dispatch");
    s.set("P_INLOGNAAM", "sa");
    s.set("P_PASWOORD", "x;Server=evil");
    EXPECT_EQ(jobs::DatabaseConnections::sqlServerConnectionString(s),
              "Driver=FreeTDS;Server=db.example;Port=1433;Database=Dispatch;UID=sa;PWD={x;Server=evil};"
              "TDS_Version=7.4;ClientCharset=UTF-8");
    s.set("P_SQLSERVER", "db.example,14330");
    s.set("P_PASWOORD", "plain");
    EXPECT_EQ(jobs::DatabaseConnections::sqlServerConnectionString(s),
              "Driver=FreeTDS;Server=db.example;Port=14330;Database=Dispatch;UID=sa;PWD=plain;"
              "TDS_Version=7.4;ClientCharset=UTF-8");
    s.set("P_SQLSERVER", "db.example\\DISPATCH");
    EXPECT_EQ(jobs::DatabaseConnections::sqlServerConnectionString(s),
              "Driver=FreeTDS;Server=db.example\\DISPATCH;Database=Dispatch;UID=sa;PWD=plain;"
              "TDS_Version=7.4;ClientCharset=UTF-8");
}

TEST(DatabaseConnections, FreeTdsSendsTheSettingsIntact)
{
    config::SettingsMap s;
    s.set("P_SQLSERVER", "127.0.0.1,PORT");
    s.set("P_DATABASE", "dis;patch");
    s.set("P_INLOGNAAM", "us=er");
    s.set("P_PASWOORD", "p{w;x=1 ");
    const QJsonObject login = loginSeenByServer(s, "PORT");
    EXPECT_EQ(login["user"].toString().toStdString(), "us=er");
    EXPECT_EQ(login["password"].toString().toStdString(), "p{w;x=1 ");
    EXPECT_EQ(login["database"].toString().toStdString(), "dis;patch");
}

TEST(DatabaseConnections, FreeTdsTakesABraceUnquoted)
{
    // FreeTDS reads a doubled "}" inside braces as two: a value with "}" and
    // no ";" goes unquoted, one with both is refused before connecting.
    config::SettingsMap s;
    s.set("P_SQLSERVER", "127.0.0.1,PORT");
    s.set("P_PASWOORD", "a}b=c");
    EXPECT_EQ(loginSeenByServer(s, "PORT")["password"].toString().toStdString(), "a}b=c");

    s.set("P_PASWOORD", "a}b;c");
    try {
        jobs::DatabaseConnections::sqlServerConnectionString(s);
        FAIL();
    } catch (const db::DbError& e) {
        EXPECT_STREQ(e.what(), "The FreeTDS driver cannot take a login value that holds both \"}\" and \";\"");
    }
}

// Tests that stage a locked table run the program with a shorter limit; the
// link's own connections wait 30 s for a statement.
TEST(DatabaseConnections, EveryStatementOfTheLinkIsLimitedToThirtySeconds)
{
    config::SettingsMap s;
    test::RecordingHost host;
    jobs::DatabaseConnections connections(s, host);
    EXPECT_EQ(connections.planningConnection().statementTimeout(), std::chrono::seconds(30));
    EXPECT_EQ(connections.rideConnection().statementTimeout(), std::chrono::seconds(30));
}

TEST(DatabaseConnections, EmptyServerAbortsQuietly)
{
    config::SettingsMap s;
    test::RecordingHost host;
    jobs::DatabaseConnections connections(s, host);
    EXPECT_THROW(connections.planningConnection().open(), jobs::SilentAbort);
    EXPECT_EQ(host.lines, Lines{"Operation aborted"});
    EXPECT_FALSE(connections.planningConnection().isOpen());
}

TEST(DatabaseConnections, SettingsAreReadAtEveryConnect)
{
    test::TestDatabase database(test::Engine::SQLite);
    config::SettingsMap s;
    test::RecordingHost host;
    jobs::DatabaseConnections connections(s, host);
    s.set("P_SQLSERVER", "no_such_dsn");
    EXPECT_THROW(connections.rideConnection().open(), db::DbError);
    s.set("P_SQLSERVER", database.dsn());
    connections.rideConnection().open();
    EXPECT_TRUE(connections.rideConnection().isOpen());
    // An open connection keeps what it was opened with.
    s.set("P_SQLSERVER", "no_such_dsn");
    connections.rideConnection().open();
    EXPECT_TRUE(connections.rideConnection().isOpen());
}

}  // namespace
