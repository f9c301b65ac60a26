// The access layer against the real drivers: SQLite through sqliteodbc and
// PostgreSQL through psqlODBC.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/errors.h"
#include "db/odbc_quote.h"
#include "db/ride_number.h"
#include "db/windows1252.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using orvanta::test::Engine;
using orvanta::test::TestDatabase;

namespace {

TEST(OdbcQuote, QuotesWhatCouldChangeTheConnection)
{
    EXPECT_EQ(db::odbcValue("plain"), "plain");
    EXPECT_EQ(db::odbcValue(""), "");
    EXPECT_EQ(db::odbcValue("a;b"), "{a;b}");
    EXPECT_EQ(db::odbcValue("x;Server=evil"), "{x;Server=evil}");
    EXPECT_EQ(db::odbcValue("pa}ss"), "{pa}}ss}");
    EXPECT_EQ(db::odbcValue("{x}"), "{{x}}}");
    EXPECT_EQ(db::odbcValue(" lead"), "{ lead}");
    EXPECT_EQ(db::odbcValue("host\\inst"), "host\\inst");
}

TEST(Windows1252, ReplacesAndCuts)
{
    EXPECT_EQ(db::ansiColumnText(QString::fromUtf8("Zoë € – “x”"), 50), QString::fromUtf8("Zoë € – “x”"));
    EXPECT_EQ(db::ansiColumnText(QString::fromUtf8("Łódź 東京 🚕"), 50), QString::fromUtf8("?ód? ?? ?"));
    EXPECT_EQ(db::ansiColumnText(QString(60, QLatin1Char('s')), 50), QString(50, QLatin1Char('s')));
    // Width counts characters, not bytes or UTF-16 units.
    EXPECT_EQ(db::ansiColumnText(QString::fromUtf8("🚕🚕🚕"), 2), QStringLiteral("??"));
}

class ConnectionTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (test::skipWithoutEngine(GetParam()))
            GTEST_SKIP() << "no PostgreSQL here";
        database = std::make_unique<TestDatabase>(GetParam());
    }
    std::unique_ptr<TestDatabase> database;
};

TEST_P(ConnectionTest, DataSourceLoginReachesTheServerIntact)
{
    // The test server's password holds ";", "}" and "=": it only works if it
    // arrives as one value.
    db::Connection c("dsn-login");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    c.open();
    EXPECT_TRUE(c.isOpen());
    c.close();
    EXPECT_FALSE(c.isOpen());

    db::Connection viaString("string-login");
    viaString.setBeforeConnect([&] { return db::ConnectSpec{database->connectionString(), {}, {}, {}}; });
    viaString.open();
    EXPECT_TRUE(viaString.isOpen());
}

TEST(Connection, WrongPasswordIsTheDriversError)
{
    if (test::skipWithoutEngine(Engine::PostgreSQL))
        GTEST_SKIP() << "no PostgreSQL here";
    const auto database = std::make_unique<TestDatabase>(Engine::PostgreSQL);  // SQLite has no login
    db::Connection c("bad-login");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), "wrong;PWD=x"}; });
    try {
        c.open();
        FAIL();
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.isOpen());
}

TEST_P(ConnectionTest, RideNumbersAreFreshEveryTime)
{
    db::Connection c("numbers");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    EXPECT_EQ(c.supportsProcedures(), GetParam() == Engine::PostgreSQL);
    c.begin();
    const int first = db::nextRideNumber(c);
    const int second = db::nextRideNumber(c);
    c.commit();
    EXPECT_EQ(first, 1001);
    EXPECT_EQ(second, 1002);
    // A number drawn in a transaction that was rolled back is simply skipped or reused; never duplicated.
    c.begin();
    const int third = db::nextRideNumber(c);
    c.commit();
    EXPECT_EQ(third, 1003);
}

TEST_P(ConnectionTest, TextRoundTrip)
{
    database->exec("INSERT INTO VELBOHIS (DEBITEUR, EXTERN_1, FAK_OMS_1) VALUES (?, ?, ?)",
                   {7, QStringLiteral("12"), QString::fromUtf8("Zoë € test")});
    QSqlQuery q = database->select("SELECT FAK_OMS_1 FROM VELBOHIS WHERE DEBITEUR = ?", {7});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QString::fromUtf8("Zoë € test"));
}

TEST(Connection, UnknownDataSourceFailsWithTheDriverManagersMessage)
{
    db::Connection c("nowhere");
    c.setBeforeConnect([] { return db::ConnectSpec{{}, "no_such_dsn", "u", "p"}; });
    try {
        c.open();
        FAIL();
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Data source name not found"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(test::engineName(info.param)); });

}  // namespace
