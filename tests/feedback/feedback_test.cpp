// The status and invoice feedback against SQLite, PostgreSQL and MariaDB through ODBC,
// with the stand-in service over HTTPS.
#include <gtest/gtest.h>

#include "config/settings_map.h"
#include "db/errors.h"
#include "feedback/feedback_job.h"
#include "jobs/database_connections.h"
#include "jobs/silent_abort.h"
#include "service/errors.h"
#include "service/soap_client.h"
#include "tests/support/recording_host.h"
#include "tests/support/standin.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using orvanta::feedback::FeedbackKind;
using orvanta::test::Engine;
using orvanta::test::StandIn;
using orvanta::test::TestDatabase;
using Lines = std::vector<std::string>;

namespace {

class FeedbackTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the pointers left
        // null are not used.
        if (test::skipWithoutEngine(GetParam()))
            GTEST_SKIP() << "no PostgreSQL here";
        database = std::make_unique<TestDatabase>(GetParam());
        standin = std::make_unique<StandIn>();
        // Made before the settings are filled in, and tests change them later still, so the values
        // that count are those at the time of the run.
        connections = std::make_unique<jobs::DatabaseConnections>(settings, host);
        settings.set("Koppelingsmethode", "1");
        settings.set("P_SQLSERVER", database->dsn());
        settings.set("P_INLOGNAAM", database->user());
        settings.set("P_PASWOORD", database->password());
        settings.set("StandaardDebiteur", "40");
        // xbss and xbes are the PROC_ID a status run selects and the one it leaves on an accepted
        // row, here 2 to 5. xfss and xfes do the same for an invoice run, 5 to 9, so a row
        // finished by the first becomes a candidate for the second.
        settings.set("xbss", "2");
        settings.set("xbes", "5");
        settings.set("xfss", "5");
        settings.set("xfes", "9");
    }

    // A value left out is a NULL of the column's own type.
    void addRow(const db::Value& procId, const db::Value& extern1, const db::Value& faktuur = {},
                const db::Value& amount = {}, const db::Value& remark = {}, int debtor = 40)
    {
        using Kind = db::Value::Kind;
        // Gives a bare null the kind of its column before it is bound; a value that is present
        // passes unchanged.
        const auto typed = [](const db::Value& v, Kind k) { return v.isNull() ? db::Value::null(k) : v; };
        // Names no key column: the engine fills that in. The same insert therefore also serves the
        // tests that rebuild VELBOHIS with another key or with none.
        database->exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {debtor, typed(procId, Kind::Integer), extern1, typed(faktuur, Kind::Integer),
                        typed(amount, Kind::Real), remark});
    }

    // Builds a new job on the shared settings and connections, as a next run would. Exceptions are
    // not caught here, so a test can check which one left the job.
    void run(FeedbackKind kind)
    {
        const std::string endpoint = standin->endpoint();
        feedback::FeedbackJob job(settings, host, *connections, [endpoint] {
            return service::GetWebServiceSoap(endpoint,
                                              std::make_shared<service::SoapClient>(StandIn::trustingOptions()));
        });
        job.run(kind);
    }

    // The <update> element of every updateTrip sent, in order.
    std::vector<std::string> updatesSent() const
    {
        std::vector<std::string> out;
        for (const auto& r : standin->requests()) {
            // 8 is the length of "<update>". With b at 100 and e at 111 the content is the 3
            // characters from 108.
            const size_t b = r.body.find("<update>"), e = r.body.find("</update>");
            if (r.op == "updateTrip" && b != std::string::npos)
                out.push_back(r.body.substr(b + 8, e - b - 8));
        }
        return out;
    }

    std::string procIdOf(const std::string& extern1)
    {
        const db::Row r = database->row("SELECT PROC_ID FROM VELBOHIS WHERE EXTERN_1 = ?", {extern1});
        // Gives "NULL" both for an empty PROC_ID and for a row that does not exist, and looks at
        // the first row alone, so the trip number should be unique in the test.
        return r.values.empty() || r.values[0].isNull() ? "NULL" : r.values[0].toText();
    }

    config::SettingsMap settings;
    test::RecordingHost host;
    // Declared before the connections, which are therefore closed before the database goes away.
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<StandIn> standin;
    std::unique_ptr<jobs::DatabaseConnections> connections;
};

// The expected content of one <update>, with its elements in the order they are sent. An empty
// remark does not fit this form: it goes out as <ExtRemarks/>, so the test that needs it writes
// the text in full.
std::string update(const std::string& remark, const std::string& price, int tripId)
{
    return "<ExtRemarks>" + remark + "</ExtRemarks><Price>" + price + "</Price><StatusCode>3</StatusCode><TripId>"
         + std::to_string(tripId) + "</TripId>";
}

TEST_P(FeedbackTest, StatusFeedbackMovesAcceptedRows)
{
    // The amount of 99.5 must not show up: a status update carries price 0, whatever the row
    // holds.
    addRow(2, "11", {}, 99.5, "Rit gereden");
    addRow(2, "12", 7001, {}, {});    // FAK_OMS_1 null: sent as an empty remark
    addRow(3, "13");                  // another status
    addRow(2, "14", {}, {}, {}, 41);  // another debtor
    addRow(2, "");                    // no trip number
    addRow(2, db::Value::null(db::Value::Kind::Text));
    run(FeedbackKind::Status);
    EXPECT_EQ(updatesSent(),
              (Lines{update("Rit gereden", "0", 11), "<ExtRemarks/><Price>0</Price><StatusCode>3</StatusCode>"
                                                     "<TripId>12</TripId>"}));
    EXPECT_EQ(procIdOf("11"), "5");
    EXPECT_EQ(procIdOf("12"), "5");
    EXPECT_EQ(procIdOf("13"), "3");
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(host.messagePoints, 6);

    run(FeedbackKind::Status);  // moved rows are not offered again
    EXPECT_EQ(updatesSent().size(), 2u);
}

TEST_P(FeedbackTest, InvoiceFeedbackSendsTheAmountAndSkipsUninvoicedRows)
{
    addRow(5, "21", 9001, 12.5, "F-9001");
    addRow(5, "22", {}, 30.0, "niet gefactureerd");
    addRow(5, "23", 9002, {}, "F-9002");
    run(FeedbackKind::Invoice);
    // Row 22 has an amount but no FAKTUUR, so it is neither sent nor moved. Row 23 has a FAKTUUR
    // but no amount and goes out with price 0.
    EXPECT_EQ(updatesSent(), (Lines{update("F-9001", "12.5", 21), update("F-9002", "0", 23)}));
    EXPECT_EQ(procIdOf("21"), "9");
    EXPECT_EQ(procIdOf("22"), "5");
    EXPECT_EQ(procIdOf("23"), "9");
}

TEST_P(FeedbackTest, RejectedRowsStayForTheNextRun)
{
    addRow(2, "31");
    addRow(2, "32");
    addRow(2, "33");
    // Two ways to be turned down: trip 32 gets a result code other than the accepted one, trip 33
    // a well-formed envelope without any result, which is logged as code 0 yet not taken as
    // accepted. Trip 31 gets the ordinary answer.
    standin->setScenario(R"({"answers":[{"op":"updateTrip","match":{"TripId":"32"},"result":{"Code":7}},
        {"op":"updateTrip","match":{"TripId":"33"},"body":"<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r/></s:Body></s:Envelope>"}]})");
    settings.set("xbes", "");
    run(FeedbackKind::Status);
    EXPECT_EQ(host.lines, (Lines{"Fout bijwerken rit 32 code: 7", "Fout bijwerken rit 33 code: 0"}));
    EXPECT_EQ(procIdOf("31"), "NULL");  // an empty end status clears PROC_ID
    EXPECT_EQ(procIdOf("32"), "2");
    EXPECT_EQ(procIdOf("33"), "2");
    run(FeedbackKind::Status);
    // Three updates in the first run and two in the second. Row 31 now has a null PROC_ID and no
    // longer matches the start status 2.
    EXPECT_EQ(updatesSent().size(), 5u);  // 32 and 33 again
}

TEST_P(FeedbackTest, StartEqualToEndResendsEveryRun)
{
    // An accepted row is set to the value it already had, so it still matches the start status and
    // is sent again in the second run.
    settings.set("xbss", "0");
    settings.set("xbes", "0");
    addRow(0, "61");
    run(FeedbackKind::Status);
    run(FeedbackKind::Status);
    EXPECT_EQ(updatesSent().size(), 2u);
    EXPECT_EQ(procIdOf("61"), "0");
}

TEST_P(FeedbackTest, TripNumberThatIsNoNumberStopsTheRun)
{
    addRow(2, "41");
    addRow(2, "4x2");
    addRow(2, "43");
    // The error goes to the error hook, which says it once; the job adds no line of its own.
    EXPECT_THROW(run(FeedbackKind::Status), service::ConversionError);
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
    // Rows are handled one at a time: 41 was sent and moved before the bad number came up, and
    // stays moved. 4x2 fails before any request goes out, and 43 is not reached.
    EXPECT_EQ(procIdOf("41"), "5");
    EXPECT_EQ(procIdOf("4x2"), "2");
    EXPECT_EQ(procIdOf("43"), "2");
    EXPECT_EQ(updatesSent().size(), 1u);
}

TEST_P(FeedbackTest, TransportErrorLeavesTheRowsAfterIt)
{
    addRow(2, "51");
    addRow(2, "52");
    addRow(2, "53");
    standin->setScenario(R"({"answers":[{"op":"updateTrip","match":{"TripId":"52"},"status":503,"reason":"Busy"}]})");
    // Caught by hand instead of with EXPECT_THROW, because the text matters: the reason, the
    // status in brackets and the address.
    try {
        run(FeedbackKind::Status);
        ADD_FAILURE() << "no transport error";
    } catch (const service::TransportError& e) {
        EXPECT_EQ(std::string(e.what()), "Busy (503) - '" + standin->endpoint() + "'");
    }
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
    EXPECT_EQ(procIdOf("51"), "5");
    // The failed row keeps its status and so does the one after it; a later run selects both
    // again.
    EXPECT_EQ(procIdOf("52"), "2");
    EXPECT_EQ(procIdOf("53"), "2");
}

TEST_P(FeedbackTest, SettingsThatAreNoWholeNumberFailTheSelection)
{
    addRow(2, "71");
    // The last character is a letter O, not a zero. The conversion fails before any row is chosen,
    // so the service sees no request at all.
    settings.set("StandaardDebiteur", "4O");
    EXPECT_THROW(run(FeedbackKind::Status), service::ConversionError);
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
    EXPECT_TRUE(standin->requests().empty());
}

TEST_P(FeedbackTest, LinkMethodZeroDoesNothing)
{
    addRow(2, "81");
    settings.set("Koppelingsmethode", "0");
    // In the test above a debtor that is not a number raised a ConversionError. That both runs end
    // quietly here shows that they stop before this setting is converted.
    settings.set("StandaardDebiteur", "not even a number");
    run(FeedbackKind::Status);
    run(FeedbackKind::Invoice);
    EXPECT_TRUE(standin->requests().empty());
    EXPECT_TRUE(host.lines.empty());
    EXPECT_FALSE(connections->rideConnection().isOpen());
}

TEST_P(FeedbackTest, RowsFoundAgainWithoutAKeyColumn)
{
    // A history table without primary key: the row is matched on every column read.
    database->exec("DROP TABLE VELBOHIS");
    database->exec("CREATE TABLE VELBOHIS (DEBITEUR INTEGER, PROC_ID INTEGER, EXTERN_1 VARCHAR(15), "
                   "FAKTUUR INTEGER, BEDRAG_15 DOUBLE PRECISION, FAK_OMS_1 VARCHAR(50))");
    // The rows share their trip number and amount; the remark alone tells them apart. Their
    // FAKTUUR is null, so the match has to treat null as equal to null, or it would find no row.
    addRow(2, "91", {}, 3.25, "a");
    addRow(2, "91", {}, 3.25, "b");
    run(FeedbackKind::Status);
    const auto rows = database->select("SELECT FAK_OMS_1, PROC_ID FROM VELBOHIS ORDER BY FAK_OMS_1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["PROC_ID"].toInteger(), 5);
    EXPECT_EQ(rows[1]["PROC_ID"].toInteger(), 5);

    // Two rows alike in every column read: neither is changed.
    addRow(2, "92");
    // Same values and the same nulls, so the match finds two rows and the job cannot tell which
    // one it read. It raises an error instead of moving both.
    addRow(2, "92");
    try {
        run(FeedbackKind::Status);
        ADD_FAILURE() << "no database error";
    } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()), "VELBOHIS: 2 rows match the history row read; PROC_ID was not changed");
    }
    // The two rows of the first part already stand at 5, so the count of 2 is just this pair.
    EXPECT_EQ(database->count("VELBOHIS", "PROC_ID = 2"), 2);
}

TEST_P(FeedbackTest, RowWithoutAKeyIsNotMatchedOnAFloatingPointValue)
{
    // 0.1 + 0.2 is no decimal number: a driver reading it back with fewer
    // digits would give a value that matches no row, every run.
    database->exec("DROP TABLE VELBOHIS");
    database->exec("CREATE TABLE VELBOHIS (DEBITEUR INTEGER, PROC_ID INTEGER, EXTERN_1 VARCHAR(15), "
                   "FAKTUUR INTEGER, BEDRAG_15 DOUBLE PRECISION, FAK_OMS_1 VARCHAR(50))");
    // In binary floating point 0.1 + 0.2 is 0.30000000000000004. FAKTUUR is filled in because an
    // invoice run passes over rows without one.
    addRow(2, "93", 1, 0.1 + 0.2, "a");
    addRow(2, "94", 1, 2.5, "b");
    // Makes the invoice run start from 2, the status these rows were given.
    settings.set("xfss", "2");
    run(FeedbackKind::Invoice);
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
    EXPECT_EQ(procIdOf("93"), "9");
    EXPECT_EQ(procIdOf("94"), "9");
}

TEST_P(FeedbackTest, KeyColumnNamedLikeAKeywordIsQuoted)
{
    database->exec("DROP TABLE VELBOHIS");
    // The name is a reserved word, so an unquoted use of it is a syntax error. MariaDB quotes with
    // backticks, the others with double quotes, and every variant numbers the rows itself because
    // addRow gives no key.
    const char* key = GetParam() == Engine::PostgreSQL ? "\"order\" SERIAL PRIMARY KEY"
                    : GetParam() == Engine::MariaDB    ? "`order` INTEGER AUTO_INCREMENT PRIMARY KEY"
                                                       : "\"order\" INTEGER PRIMARY KEY AUTOINCREMENT";
    database->exec(std::string("CREATE TABLE VELBOHIS (") + key
                   + ", DEBITEUR INTEGER, PROC_ID INTEGER, EXTERN_1 VARCHAR(15), FAKTUUR INTEGER, "
                     "BEDRAG_15 DOUBLE PRECISION, FAK_OMS_1 VARCHAR(50))");
    addRow(2, "95");
    run(FeedbackKind::Status);
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
    EXPECT_EQ(procIdOf("95"), "5");
}

TEST_P(FeedbackTest, ServiceLoginIsReadForEveryUpdate)
{
    addRow(2, "21");
    addRow(2, "22");
    settings.set("SoapInlognaam", "eerste");
    // Changed by the operator while the run lets messages through.
    host.onMessages = [this] { settings.set("SoapInlognaam", "tweede"); };
    run(FeedbackKind::Status);
    std::vector<std::string> logins;
    for (const auto& r : standin->requests())
        if (r.op == "updateTrip") {
            const size_t b = r.body.find("<login>") + 7;
            logins.push_back(r.body.substr(b, r.body.find("</login>") - b));
        }
    // The setting changes at a message point after the first update has taken its login. A login
    // read once at the start of the run would give "eerste" twice.
    EXPECT_EQ(logins, (Lines{"eerste", "tweede"}));
}

TEST_P(FeedbackTest, SilentAbortIsNeverLogged)
{
    addRow(2, "31");
    // The exception comes up from inside the job, at the moment it opens the ride connection, and
    // must reach the caller with its type intact and without a log line.
    connections->rideConnection().setBeforeConnect([]() -> db::ConnectSpec { throw jobs::SilentAbort(); });
    EXPECT_THROW(run(FeedbackKind::Status), jobs::SilentAbort);
    EXPECT_TRUE(host.lines.empty());
}

TEST_P(FeedbackTest, KeyColumnIsTheOneTheDriverReports)
{
    db::Connection c("key-question");
    // The other form of ConnectSpec: the connection string stays empty, and the DSN, user and
    // password are given instead.
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()}; });
    std::vector<std::string> keys = c.keyColumns("VELBOHIS");
    ASSERT_EQ(keys.size(), 1u);
    // Engines fold unquoted names differently, PostgreSQL to lower case for one, so the name is
    // raised to capitals before the comparison. The cast is needed because toupper is undefined
    // for negative char values.
    for (char& ch : keys[0])
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(keys[0], "HIS_ID");
}

// The engine's name ends the test's name, so a failure shows at once which database it belongs to.
INSTANTIATE_TEST_SUITE_P(Engines, FeedbackTest, ::testing::ValuesIn(test::allEngines()),
                         [](const auto& info) { return std::string(test::engineName(info.param)); });

}  // namespace
