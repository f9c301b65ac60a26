// The access layer against the real drivers: SQLite through sqliteodbc,
// PostgreSQL through psqlODBC and MariaDB through MariaDB Connector/ODBC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db/ansi_column_text.h"
#include "db/connection.h"
#include "db/driver_options.h"
#include "db/errors.h"
#include "db/odbc_quote.h"
#include "db/ride_number.h"
#include "db/statement.h"
#include "db/value.h"
#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"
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

TEST(Decimal, ExactTextBothWays)
{
    EXPECT_EQ((db::Decimal{123450, 4}).text(), "12.3450");
    EXPECT_EQ((db::Decimal{-5, 4}).text(), "-0.0005");
    EXPECT_EQ((db::Decimal{7, 0}).text(), "7");
    EXPECT_EQ(db::Decimal::parse("12.345"), (db::Decimal{12345, 3}));
    EXPECT_EQ(db::Decimal::parse("-0.50"), (db::Decimal{-5, 1}));
    EXPECT_EQ(db::Decimal::parse("1.50"), (db::Decimal{150, 2}));
    // A NUMERIC(38,20) column pads with zeros beyond 18 digits.
    EXPECT_EQ(db::Decimal::parse("12.34000000000000000000"), (db::Decimal{1234, 2}));
    EXPECT_EQ(db::Decimal::parse("12.34000000000000000000").text(), "12.3400000000000000");
    EXPECT_EQ(db::Decimal::parse("0.00000000000000000000"), (db::Decimal{0, 0}));
    for (const char* bad : {"", "-", "1e5", "1.2.3", "abc", "1234567890123456789", "0.0000000000000000000001"})
        EXPECT_THROW(db::Decimal::parse(bad), db::DbError) << bad;
}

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

// Each SQLite data source reaches its own file with its own keys, also when
// the process connects to several in turn (the configuration library's cache
// is kept for the process's life).
TEST(SqliteDataSource, ReachesItsOwnFileWithItsOwnKeys)
{
    struct Case {
        const char* keys;
        const char* pragma;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"SyncPragma=OFF", "PRAGMA synchronous", "0"},
        {"SyncPragma=FULL", "PRAGMA synchronous", "2"},
        {"FKSupport=1", "PRAGMA foreign_keys", "1"},
        {"JournalMode=WAL", "PRAGMA journal_mode", "wal"},
        {"JournalMode=TRUNCATE", "PRAGMA journal_mode", "truncate"},
    };
    test::TempDir dir;
    std::ofstream ini(test::localPath(std::getenv("ODBCSYSINI")) / "odbc.ini", std::ios::app);
    for (std::size_t i = 0; i < cases.size(); ++i)
        ini << "\n[orvanta_keys_" << i
            << "]\nDriver=SQLite3\nDatabase=" << test::hostPath(dir.file(std::to_string(i) + ".db"))
            << "\nTimeout=10000\n"
            << cases[i].keys << "\n";
    // NoCreat: a missing file is an error, not a new empty database.
    ini << "\n[orvanta_keys_nocreat]\nDriver=SQLite3\nDatabase=" << test::hostPath(dir.file("missing.db"))
        << "\nNoCreat=1\n";
    ini.close();

    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            db::Connection c("keys");
            c.setBeforeConnect([i] { return db::ConnectSpec{{}, "orvanta_keys_" + std::to_string(i), "sa", {}}; });
            const auto answer = [&c](const std::string& sql) {
                db::Statement s(c, sql);
                s.execute();
                return s.next() ? s.value(0).toText() : std::string("(none)");
            };
            EXPECT_TRUE(std::filesystem::equivalent(
                test::localPath(answer("SELECT file FROM pragma_database_list WHERE name = 'main'")),
                dir.file(std::to_string(i) + ".db")))
                << cases[i].keys;
            EXPECT_EQ(answer(cases[i].pragma), cases[i].expected) << cases[i].keys;
            EXPECT_EQ(c.targetKey(), "dsn:orvanta_keys_" + std::to_string(i));
        }
        db::Connection missing("nocreat");
        missing.setBeforeConnect([] { return db::ConnectSpec{{}, "orvanta_keys_nocreat", "sa", {}}; });
        EXPECT_THROW(missing.open(), db::DbError);
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
    }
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
    EXPECT_EQ(c.supportsProcedures(), GetParam() != Engine::SQLite);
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

// A rehearsal keeps nothing: the commits inside it are no commits, the ride
// number draws nothing a rollback cannot give back, and a link renewed in the
// middle (which would not be in its transaction) ends it.
TEST_P(ConnectionTest, ARehearsalKeepsNothing)
{
    auto now = std::chrono::steady_clock::now();
    db::Connection c("rehearsal");
    c.setClock([&] { return now; });
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    c.beginRehearsal();
    for (int i = 0; i < 2; ++i) {
        c.begin();
        db::Statement insert(c, "INSERT INTO VELBORIT (RIT, EXTERN_1) VALUES (?, '7')");
        insert.bind(0, db::nextRideNumber(c));
        insert.execute();
        c.commit();
        c.close();  // as a writer ends its trip
    }
    {
        db::Statement seen(c, "SELECT COUNT(*) FROM VELBORIT");  // the rehearsal sees its own rows
        seen.execute();
        ASSERT_TRUE(seen.next());
        EXPECT_EQ(seen.value(0).toInteger(), 2);
    }
    c.endRehearsal();
    EXPECT_EQ(database->count("VELBORIT"), 0);
    // The next number is the one it would have been: none was drawn.
    c.begin();
    EXPECT_EQ(db::nextRideNumber(c), 1001);
    c.rollback();

    c.beginRehearsal();
    c.close();
    now += std::chrono::minutes(5);  // idle past keeping: open() would make a new link
    EXPECT_THROW(c.open(), db::DbError);
    EXPECT_FALSE(c.rehearsing());
    c.endRehearsal();
}

// A kept statement runs again and again on the link's connection with the
// values of each run, whatever their lengths and kinds, one after the other:
// what one run bound never leaks into the next.
TEST_P(ConnectionTest, KeptStatementTakesEachRunsValues)
{
    db::Connection c("kept");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    const std::vector<std::pair<db::Value, db::Value>> runs = {
        {db::Value("kort"), db::Value(7)},
        {db::Value(std::string(50, 'z')), db::Value::null(db::Value::Kind::Integer)},
        {db::Value::null(db::Value::Kind::Text), db::Value(2147483647)},
        {db::Value(""), db::Value(-1)},
        {db::Value("Łukasz 漢 🚕"), db::Value(3)},
        {db::Value("a"), db::Value(4)},
    };
    const std::string insert = "INSERT INTO VELBOHIS (DEBITEUR, FAK_OMS_1, FAKTUUR) VALUES (?, ?, ?)";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        c.begin();
        db::KeptStatement s(c, insert);
        s->bind(0, int(500 + i)).bind(1, runs[i].first).bind(2, runs[i].second);
        s->execute();
        EXPECT_EQ(s->rowsAffected(), 1);
        c.commit();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const db::Row r = database->row("SELECT FAK_OMS_1, FAKTUUR FROM VELBOHIS WHERE DEBITEUR = ?", {int(500 + i)});
        EXPECT_EQ(r.values[0].isNull(), runs[i].first.isNull()) << i;
        if (!runs[i].first.isNull()) {
            EXPECT_EQ(r.values[0].toText(), runs[i].first.toText()) << i;
        }
        EXPECT_EQ(r.values[1].isNull(), runs[i].second.isNull()) << i;
        if (!runs[i].second.isNull()) {
            EXPECT_EQ(r.values[1].toInteger(), runs[i].second.toInteger()) << i;
        }
    }
    // A kept look-up reads each run's own rows.
    for (int debtor : {500, 504, 999}) {
        db::KeptStatement q(c, "SELECT COUNT(*), MIN(FAKTUUR) FROM VELBOHIS WHERE DEBITEUR = ?");
        q->bind(0, debtor);
        q->execute();
        ASSERT_TRUE(q->next());
        EXPECT_EQ(q->value(0).toInteger(), debtor == 999 ? 0 : 1) << debtor;
    }
    // Long data and short text in turn through the same statement.
    const std::vector<std::string> memos = {std::string(4500, 'x'), "kort\r\n", std::string(9000, 'y'), ""};
    for (std::size_t i = 0; i < memos.size(); ++i) {
        db::KeptStatement memo(c, "INSERT INTO VELBORIT (RIT, MEMO) VALUES (?, ?)");
        memo->bind(0, int(800 + i)).bind(1, memos[i]);
        memo->execute();
    }
    for (std::size_t i = 0; i < memos.size(); ++i) {
        const db::Value got = database->row("SELECT MEMO FROM VELBORIT WHERE RIT = ?", {int(800 + i)}).values[0];
        EXPECT_EQ(got.isNull() ? std::string() : got.toText(), memos[i]) << i;
    }
}

// The link stays in manual-commit mode between its transactions; a statement
// run outside one still commits itself, and a rolled-back transaction leaves
// nothing behind, also when its statements are kept and run again.
TEST_P(ConnectionTest, StatementsOutsideATransactionCommitThemselves)
{
    db::Connection c("modes");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    const std::string insert = "INSERT INTO VELBOHIS (DEBITEUR, PROC_ID) VALUES (?, ?)";
    c.begin();
    db::KeptStatement(c, insert)->bind(0, 600).bind(1, 1).execute();
    c.rollback();
    c.begin();
    db::KeptStatement(c, insert)->bind(0, 601).bind(1, 1).execute();
    c.commit();
    // Outside a transaction, on the same kept statement: committed at once.
    db::KeptStatement(c, insert)->bind(0, 602).bind(1, 1).execute();
    c.close();  // a transaction still open would be rolled back here
    EXPECT_EQ(database->count("VELBOHIS", "DEBITEUR = ?", {600}), 0);
    EXPECT_EQ(database->count("VELBOHIS", "DEBITEUR = ?", {601}), 1);
    EXPECT_EQ(database->count("VELBOHIS", "DEBITEUR = ?", {602}), 1);
    c.release();
}

// An UPDATE that writes the values a row already holds counts that row, on
// every engine: MariaDB is connected with FOUND_ROWS.
TEST_P(ConnectionTest, UpdateCountsTheRowsItFound)
{
    database->exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID) VALUES (700, 5)");
    db::Connection c("found");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    EXPECT_TRUE(c.countsFoundRows());
    db::Statement same(c, "UPDATE VELBOHIS SET PROC_ID = ? WHERE DEBITEUR = ?");
    same.bind(0, 5).bind(1, 700);
    same.execute();
    EXPECT_EQ(same.rowsAffected(), 1);
}

// The writers' look-up columns are indexed in the schema scripts, and the
// catalog says so; a column without an index is told apart.
TEST_P(ConnectionTest, LookUpColumnsAreIndexed)
{
    db::Connection c("indexes");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    EXPECT_TRUE(c.isIndexed("VELBORIT", "EXTERN_1"));
    EXPECT_TRUE(c.isIndexed("planning", "pla_extern_ritnummer"));
    EXPECT_TRUE(c.isIndexed("VELBORIT", "RIT"));  // a ride is rewritten by it
    EXPECT_FALSE(c.isIndexed("VELBORIT", "OPHSTAD"));
    database->exec(GetParam() == Engine::MariaDB ? "DROP INDEX velborit_extern_1 ON VELBORIT"
                                                 : "DROP INDEX velborit_extern_1");
    EXPECT_FALSE(c.isIndexed("VELBORIT", "EXTERN_1"));
}

// What the link adds to a target's connection for few round trips, and when
// it leaves the target as it is.
TEST(DriverTarget, AddsTheDriversOptionsToWhatTheTargetSays)
{
    if (orvanta::test::underWine())
        GTEST_SKIP() << "data sources written here reach odbc32's profile calls only through Wine's registry";
    std::ofstream(std::getenv("ODBCINI"), std::ios::app)
        << "[dt_pg]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\n\n"
        << "[dt_pg_own]\nDriver=PostgreSQL Unicode\nProtocol=7.4-0\n\n"
        << "[dt_maria]\nDriver=MariaDB Unicode\nOPTION=1\n\n"
        << "[dt_maria_found]\nDriver=MariaDB Unicode\nOPTIONS=3\n\n"
        << "[dt}maria]\nDriver=MariaDB Unicode\n\n";
    struct Case {
        db::ConnectSpec target;
        std::optional<std::string> connectionString;
        bool countsFoundRows;
    };
    const std::vector<Case> cases = {
        {{{}, "dt_pg", "koppeling", "Pw;with}brace=1"},
         "DSN=dt_pg;UID=koppeling;PWD={Pw;with}}brace=1};PROTOCOL=7.4-1",
         true},
        {{{}, "dt_pg", "", ""}, "DSN=dt_pg;PROTOCOL=7.4-1", true},  // the data source's own login
        {{{}, "dt_pg_own", "u", "p"}, std::nullopt, true},          // no rollback by the driver: kept
        {{{}, "dt_maria", "u", "p"}, "DSN=dt_maria;UID=u;PWD=p;OPTION=3", true},
        {{{}, "dt_maria_found", "u", "p"}, std::nullopt, true},
        {{{}, "dt}maria", "u", "p"}, std::nullopt, false},  // a name SQLConnect alone takes as it is
        {{{}, "orvanta_sqlite", "", ""}, std::nullopt, true},
        {{"DRIVER={MariaDB Unicode};Server=h;OPTIONS=4;PWD={a;b}", {}, {}, {}},
         "DRIVER={MariaDB Unicode};Server=h;PWD={a;b};OPTION=6",
         true},
        {{"Driver=PostgreSQL Unicode;Servername=h;protocol=7.4-2", {}, {}, {}},
         "Driver=PostgreSQL Unicode;Servername=h;PROTOCOL=7.4-1",
         true},
        {{"Driver=FreeTDS;Server=h", {}, {}, {}}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const db::DriverTarget got = db::driverTarget(c.target);
        EXPECT_EQ(got.connectionString, c.connectionString) << c.target.dsn << c.target.connectionString;
        EXPECT_EQ(got.countsFoundRows, c.countsFoundRows) << c.target.dsn << c.target.connectionString;
    }
}

// Each value bound comes back as it was: no NUL appended, no zone, no binary double.
TEST_P(ConnectionTest, ValuesRoundTripExactly)
{
    struct Case {
        const char* column;
        db::Value value;
    };
    const std::string fifty(50, 'z');
    const std::vector<Case> cases = {
        {"FAK_OMS_1", db::Value("Zoë € test")},
        {"FAK_OMS_1", db::Value(std::string("Łukasz 漢 ") + "🚕")},
        {"FAK_OMS_1", db::Value(fifty)},  // fills the column exactly
        {"FAK_OMS_1", db::Value("")},     // an empty text bound as such stays empty
        {"FAK_OMS_1", db::Value("regel 1\r\nregel 2\r\n")},
        {"FAK_OMS_1", db::Value::null(db::Value::Kind::Text)},
        {"FAKTUUR", db::Value(2147483647)},
        {"FAKTUUR", db::Value(-2147483647 - 1)},
        {"FAKTUUR", db::Value::null(db::Value::Kind::Integer)},
        {"BEDRAG_15", db::Value(db::Decimal{123450, 4})},
        {"BEDRAG_15", db::Value(0.1)},
    };
    int debtor = 100;
    for (const Case& c : cases) {
        ++debtor;
        database->exec(std::string("INSERT INTO VELBOHIS (DEBITEUR, ") + c.column + ") VALUES (?, ?)",
                       {debtor, c.value});
        const db::Row r = database->row(std::string("SELECT ") + c.column + " FROM VELBOHIS WHERE DEBITEUR = ?",
                                        {debtor});
        ASSERT_EQ(r.values.size(), 1u);
        const db::Value& got = r.values[0];
        EXPECT_EQ(got.isNull(), c.value.isNull()) << c.column << " " << c.value.toText();
        if (c.value.decimal()) {
            EXPECT_EQ(got.toDouble(), 12.345);
        } else if (!c.value.isNull()) {
            EXPECT_EQ(got.toText(), c.value.toText()) << c.column;
        }
    }
    // The statement text reaches the engine with its exact length too.
    EXPECT_EQ(database->row("SELECT COUNT(*) FROM VELBOHIS WHERE FAK_OMS_1 = ?", {fifty}).values.at(0).toInteger(), 1);
    EXPECT_EQ(database->row("SELECT COUNT(*) FROM VELBOHIS WHERE FAK_OMS_1 > ?", {""}).values.at(0).toInteger(), 4);
}

TEST_P(ConnectionTest, DateTimesRoundTripWithoutAZone)
{
    for (const db::DateTime t : {db::DateTime{2024, 3, 31, 2, 30, 0}, db::DateTime{2024, 10, 27, 2, 30, 59},
                                 db::DateTime{1999, 12, 31, 23, 59, 59}}) {
        database->exec("DELETE FROM VELBORIT");
        database->exec("INSERT INTO VELBORIT (RIT, DATUM) VALUES (?, ?)", {1, t});
        EXPECT_EQ(database->row("SELECT DATUM FROM VELBORIT").values.at(0).toDateTime(), t) << t.text();
    }
}

TEST_P(ConnectionTest, LinkIsKeptForTheSameTargetAndRenewedForAnother)
{
    std::string password = database->password();
    int connects = 0;
    db::Connection c("kept");
    c.setBeforeConnect([&] {
        ++connects;
        return db::ConnectSpec{{}, database->dsn(), database->user(), password};
    });
    c.open();
    void* first = c.handle();
    c.close();
    EXPECT_FALSE(c.isOpen());
    EXPECT_TRUE(c.isConnected());
    c.open();  // settings read again, same target: the same link
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(c.handle(), first);
    c.close();
    password += "-changed";  // a changed login reaches the next connect
    if (GetParam() != Engine::SQLite) {
        EXPECT_THROW(c.open(), db::DbError);
    }
    EXPECT_FALSE(c.isOpen());
    password = database->password();
    c.open();
    c.begin();
    database->exec("DELETE FROM VELBOHIS");
    {
        db::Statement insert(c, "INSERT INTO VELBOHIS (DEBITEUR) VALUES (?)");
        insert.bind(0, 5);
        insert.execute();
    }
    c.close();  // a transaction left open is rolled back, never carried on
    EXPECT_EQ(database->count("VELBOHIS"), 0);
    c.release();
    EXPECT_FALSE(c.isConnected());
}

// A kept link is trusted for a minute's idling, counted from its last close;
// past that the next open connects afresh.
TEST(Connection, KeptLinkIsRenewedOnlyAfterAMinutesIdling)
{
    const TestDatabase database(Engine::SQLite);
    auto now = std::chrono::steady_clock::time_point();
    db::Connection c("idle");
    c.setClock([&now] { return now; });
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database.dsn(), database.user(), database.password()}; });
    // A temporary table lives as long as its session: it tells the kept link from a new one.
    const auto sameLink = [&c] {
        db::Statement s(c, "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'link_mark'");
        s.execute();
        return s.next() && s.value(0).toInteger() == 1;
    };
    c.open();
    c.execDirect("CREATE TEMP TABLE link_mark (x INTEGER)");
    c.close();
    now += std::chrono::seconds(59);
    c.open();
    EXPECT_TRUE(sameLink()) << "renewed before the idle limit";
    c.close();
    now += std::chrono::seconds(59);  // two minutes since the connect, but idle for less than one
    c.open();
    EXPECT_TRUE(sameLink()) << "idle time counted from the connect, not from the last close";
    c.close();
    now += std::chrono::seconds(60);
    c.open();
    EXPECT_TRUE(c.isOpen());
    EXPECT_FALSE(sameLink()) << "kept past the idle limit";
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

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, ::testing::ValuesIn(test::allEngines()),
                         [](const auto& info) { return std::string(test::engineName(info.param)); });

}  // namespace
