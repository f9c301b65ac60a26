// What the FreeTDS ODBC driver sends SQL Server for our bound statements,
// read off the wire: tests/support/tds_listener.py plays the server's side of
// TDS on loopback and records every request. No SQL Server runs here, so this
// is where the types and exact values the server would receive are checked.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QString>

#include <map>
#include <memory>
#include <optional>

#include "config/settings_map.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "intake/intake_cycle.h"
#include "jobs/database_connections.h"
#include "service/soap_client.h"
#include "tests/support/recording_host.h"
#include "tests/support/standin.h"
#include "tests/support/tds_listener.h"
#include "tests/support/time_zone.h"

using namespace orvanta;
using test::TdsListener;

namespace {

// The SQL Server settings of link method 0, aimed at the listener.
void aimAt(config::SettingsMap& settings, const TdsListener& listener)
{
    settings.set("P_SQLSERVER", "127.0.0.1," + std::to_string(listener.port()));
    settings.set("P_DATABASE", "dispatch");
    settings.set("P_INLOGNAAM", "sa");
    settings.set("P_PASWOORD", "geheim");
}

std::string json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A NUL in anything the driver sent: the statement, the declaration or a value.
bool holdsNul(const QJsonObject& call)
{
    for (const QJsonValue& p : call["params"].toArray())
        if (p["value"].toString().contains(QChar(u'\0')))
            return true;
    return false;
}

// The statement's parameters by the column they fill: "INSERT INTO t (a, b)
// VALUES (@P1, @P2)" gives a -> @P1, b -> @P2.
std::map<std::string, QJsonObject> byColumn(const QJsonObject& insert)
{
    const QString sql = QString::fromStdString(test::statementOf(insert));
    const qsizetype open = sql.indexOf(u'('), close = sql.indexOf(u')');
    const QStringList columns = sql.mid(open + 1, close - open - 1).split(u',');
    const QRegularExpression marker(QStringLiteral("@P\\d+"));
    const QString values = sql.mid(sql.indexOf(QLatin1String("VALUES")));
    std::map<std::string, QJsonObject> params;
    for (const QJsonObject& p : test::markerParams(insert))
        params.emplace(p["name"].toString().toStdString(), p);
    std::map<std::string, QJsonObject> out;
    auto it = marker.globalMatch(values);
    for (const QString& column : columns) {
        if (!it.hasNext())
            break;
        out[column.trimmed().toStdString()] = params[it.next().captured().toStdString()];
    }
    return out;
}

// One connection to one listener for a whole suite: starting python and
// logging in per case would cost more than the cases.
class FreeTdsSession {
public:
    FreeTdsSession() : connection("freetds-wire")
    {
        aimAt(settings, listener);
        connection.setLoginTimeout(std::chrono::seconds(10));
        connection.setBeforeConnect([this] {
            return db::ConnectSpec{jobs::DatabaseConnections::sqlServerConnectionString(settings), {}, {}, {}};
        });
    }

    // The RPC that carried the last statement executed (an unprepare may follow it).
    QJsonObject lastCall() const
    {
        const auto calls = listener.callsOf("");
        return calls.empty() ? QJsonObject{} : calls.back();
    }

    TdsListener listener;
    config::SettingsMap settings;
    db::Connection connection;
};

// ---- one bound value each ----

struct BoundCase {
    const char* name;
    db::Value value;
    const char* type;                 // the TDS type the value travels as
    const char* declared;             // its type in the declaration the server reads
    std::optional<std::string> text;  // as the server decodes it; nullopt: NULL
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string longText()
{
    // Characters outside Latin-1 too, so a piece cut at a byte count shows.
    const QString piece = QString::fromUtf8("Zoë € 漢 ");
    QString s;
    while (s.size() < 4001)
        s += piece;
    return s.left(4001).toStdString();
}

const BoundCase kBound[] = {
    {"PolishAndHan", "Łukasz 漢", "NVARCHAR", "NVARCHAR(8)", "Łukasz 漢"},
    {"DiaeresisAndEuro", "Zoë € test", "NVARCHAR", "NVARCHAR(10)", "Zoë € test"},
    {"OutsideTheBasicPlane", "taxi 🚕", "NVARCHAR", "NVARCHAR(7)", "taxi 🚕"},
    {"EmptyText", "", "NVARCHAR", "NVARCHAR(1)", ""},
    {"LongText", longText(), "NVARCHAR", "NVARCHAR(MAX)", longText()},
    {"Amount", db::Decimal{123450, 4}, "DECIMAL", "DECIMAL(18,4)", "12.3450"},
    {"NegativeAmount", db::Decimal{-5, 3}, "DECIMAL", "DECIMAL(18,3)", "-0.005"},
    {"LargestAmount", db::Decimal{999999999999999999, 2}, "DECIMAL", "DECIMAL(18,2)", "9999999999999999.99"},
    {"DateTimeInTheSkippedHour", db::DateTime{2024, 3, 31, 2, 30, 0}, "DATETIME2", "DATETIME2", "2024-03-31 02:30:00"},
    {"Integer", 42, "INT", "INT", "42"},
    {"NegativeInteger", -7, "INT", "INT", "-7"},
    {"WholeNumberPastInt", std::int64_t(5000000000), "BIGINT", "BIGINT", "5000000000"},
    {"NullInteger", db::Value::null(db::Value::Kind::Integer), "INT", "INT", std::nullopt},
    {"NullText", db::Value::null(db::Value::Kind::Text), "NVARCHAR", "NVARCHAR(1)", std::nullopt},
    {"NullAmount", db::Value::null(db::Value::Kind::Decimal), "DECIMAL", "DECIMAL(18,0)", std::nullopt},
    {"NullDateTime", db::Value::null(db::Value::Kind::DateTime), "DATETIME2", "DATETIME2", std::nullopt},
};

class FreeTdsBinding : public ::testing::TestWithParam<BoundCase> {
protected:
    static void SetUpTestSuite() { session = new FreeTdsSession; }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }
    static FreeTdsSession* session;
};
FreeTdsSession* FreeTdsBinding::session = nullptr;

TEST_P(FreeTdsBinding, ArrivesWithItsTypeAndExactValue)
{
    const BoundCase& c = GetParam();
    {
        db::Statement s(session->connection, "INSERT INTO wire (v) VALUES (?)");
        s.bind(0, c.value);
        s.execute();
        EXPECT_EQ(s.rowsAffected(), 1);
    }
    const QJsonObject call = session->lastCall();
    EXPECT_EQ(call["proc"].toString().toStdString(), "sp_prepexec") << json(call);
    EXPECT_EQ(test::statementOf(call), "INSERT INTO wire (v) VALUES (@P1)");
    const auto params = test::markerParams(call);
    ASSERT_EQ(params.size(), 1u) << json(call);
    const QJsonObject& p = params[0];
    EXPECT_EQ(p["type"].toString().toStdString(), c.type);
    EXPECT_EQ(p["declared"].toString().toStdString(), c.declared);
    EXPECT_EQ(p["null"].toBool(), !c.text.has_value());
    if (c.text) {
        ASSERT_TRUE(p["value"].isString()) << json(p);
        const std::string got = p["value"].toString().toStdString();
        EXPECT_EQ(got.size(), c.text->size());
        EXPECT_TRUE(got == *c.text) << "sent: " << got.substr(0, 200);
    }
    EXPECT_FALSE(holdsNul(call)) << json(call);
}

INSTANTIATE_TEST_SUITE_P(Values, FreeTdsBinding, ::testing::ValuesIn(kBound),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- reading, transactions ----

TEST(FreeTdsWire, ReadsTextAndNumbersTheServerSends)
{
    FreeTdsSession session;
    session.listener.answer("FROM Constanten", R"([["con_land","nvarchar"],["con_tarief","int"]])",
                            R"([["Łódź 漢", 7], [null, null]])");
    db::Statement s(session.connection, "SELECT con_land, con_tarief FROM Constanten WHERE con_bdr_id = ?");
    s.bind(0, 1);
    s.execute();
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.value("con_land").toText(), "Łódź 漢");
    EXPECT_EQ(s.value("con_tarief"), db::Value(7));
    ASSERT_TRUE(s.next());
    EXPECT_TRUE(s.value("con_land").isNull());
    EXPECT_TRUE(s.value("con_tarief").isNull());
    EXPECT_FALSE(s.next());

    db::Statement other(session.connection, "SELECT pla_id FROM planning WHERE pla_extern_ritnummer = ?");
    other.bind(0, 5);
    other.execute();
    EXPECT_FALSE(other.next());
}

TEST(FreeTdsWire, ASecondExecuteSendsItsOwnValues)
{
    FreeTdsSession session;
    {
        db::Statement s(session.connection, "UPDATE planning SET pla_tekst = ? WHERE pla_id = ?");
        s.bind(0, "één").bind(1, 1);
        s.execute();
        s.bind(0, "twee 漢").bind(1, 2);
        s.execute();
        EXPECT_EQ(s.rowsAffected(), 1);
    }
    std::vector<std::string> seen;
    for (const QJsonObject& call : session.listener.calls()) {
        std::string line = call["proc"].toString().toStdString();
        for (const QJsonValue& p : call["params"].toArray())
            if (p["name"] != "@params" && p["name"] != "@stmt")
                line += " " + p["name"].toString().toStdString() + "=" + p["value"].toString().toStdString();
        seen.push_back(line);
    }
    // Parameters bound afresh make FreeTDS prepare again, releasing the
    // handle the server gave it for the first one.
    EXPECT_EQ(seen, (std::vector<std::string>{"sp_prepexec @handle= @P1=één @P2=1", "sp_unprepare @handle=1",
                                              "sp_prepexec @handle= @P1=twee 漢 @P2=2", "sp_unprepare @handle=2"}));
}

// The kinds of request in order, an RPC by its statement's first two words:
// "BEGIN", "INSERT INTO", "COMMIT".
std::vector<std::string> requestOrder(const TdsListener& listener)
{
    std::vector<std::string> out;
    for (const QJsonObject& r : listener.requests()) {
        const QString kind = r["kind"].toString();
        if (kind == "tm")
            out.push_back(r["request"].toString().toStdString() + (r["begin_new"].toBool() ? "+BEGIN" : ""));
        else if (kind == "rpc" && !test::statementOf(r).empty())
            out.push_back(QString::fromStdString(test::statementOf(r)).section(u' ', 0, 1).toStdString());
        else if (kind == "batch")
            out.push_back("batch " + r["sql"].toString().toStdString());
    }
    return out;
}

TEST(FreeTdsWire, TransactionsGoAsTransactionManagerRequests)
{
    FreeTdsSession session;
    session.connection.begin();
    session.connection.execDirect("UPDATE planning SET pla_status = 'W'");
    session.connection.commit();
    session.connection.begin();
    session.connection.execDirect("DELETE FROM planning");
    session.connection.rollback();
    session.connection.execDirect("UPDATE planning SET pla_status = 'X'");
    // While autocommit is off FreeTDS begins the next transaction with the
    // commit or rollback, so a begin() after the first sends nothing; a
    // statement outside a transaction switches autocommit back on first,
    // which rolls that empty one back, and then commits itself.
    EXPECT_EQ(requestOrder(session.listener),
              (std::vector<std::string>{"BEGIN", "UPDATE planning", "COMMIT+BEGIN", "DELETE FROM", "ROLLBACK+BEGIN",
                                        "ROLLBACK", "UPDATE planning"}));
}

// ---- what follows a statement's first count ----

// SQL Server answers with a count per statement that changes rows, also in a
// trigger or a procedure the statement runs (unless SET NOCOUNT ON); an
// error raised after such a count comes as a later result. FreeTDS reads on
// past a trigger's count (DONEINPROC) but ends SQLExecute at a procedure's
// (DONEPROC): from there only SQLMoreResults reaches the error.
struct ErrorAfterCount {
    const char* name;
    const char* countIn;  // the token the count comes in
};

void PrintTo(const ErrorAfterCount& c, std::ostream* os)
{
    *os << c.name;
}

const ErrorAfterCount kErrorsAfterCounts[] = {
    {"ATriggersCount", "DONEINPROC"},
    {"AProceduresCount", "DONEPROC"},
};

class FreeTdsErrorAfterCount : public ::testing::TestWithParam<ErrorAfterCount> {};

TEST_P(FreeTdsErrorAfterCount, FailsTheInsertWithTheErrorsMessage)
{
    FreeTdsSession session;
    const std::string message = "Rit 9001 staat al in de planning";
    session.listener.answerErrorAfterCount("INSERT INTO planning", 50000, message, GetParam().countIn);
    try {
        db::Statement s(session.connection, "INSERT INTO planning (pla_extern_ritnummer) VALUES (?)");
        s.bind(0, 9001);
        s.execute();
        ADD_FAILURE() << "the insert reported success, " << s.rowsAffected() << " row(s)";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    // Drained only on SQL Server: this is what the listener's login makes FreeTDS report.
    EXPECT_NE(session.connection.dbmsName().find("SQL Server"), std::string::npos) << session.connection.dbmsName();
    // Nothing of the failed statement is left pending on the connection.
    db::Statement next(session.connection, "UPDATE planning SET pla_status = 'W' WHERE pla_id = ?");
    next.bind(0, 1);
    next.execute();
    EXPECT_EQ(next.rowsAffected(), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, FreeTdsErrorAfterCount, ::testing::ValuesIn(kErrorsAfterCounts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FreeTdsWire, AnInsertReportsItsCount)
{
    FreeTdsSession session;
    session.listener.answerCount("INSERT INTO planning", 3);
    db::Statement s(session.connection, "INSERT INTO planning (pla_extern_ritnummer) VALUES (?)");
    s.bind(0, 9001);
    s.execute();
    EXPECT_EQ(s.rowsAffected(), 3);
}

TEST(FreeTdsWire, AStatementTheServerNeverAnswersEndsAtTheLimit)
{
    FreeTdsSession session;
    session.connection.setStatementTimeout(std::chrono::seconds(2));
    session.listener.answerNothingFrom("INSERT INTO planning");
    db::Statement s(session.connection, "INSERT INTO planning (pla_extern_ritnummer) VALUES (?)");
    s.bind(0, 9001);
    const auto start = std::chrono::steady_clock::now();
    try {
        s.execute();
        ADD_FAILURE() << "a statement nobody answered went through";
    } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("De database antwoordde niet op tijd: ", 0), 0u) << e.what();
        EXPECT_FALSE(e.isDataError());
    }
    // The limit, and as long again for the cancel nobody answers either.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// ---- one intake run of link method 0 ----

// The trip times are local times as written; a zone with daylight saving time
// shows whether the hour the clocks skip survives.
TEST(FreeTdsWire, IntakeRunBooksThePlanningRowExactly)
{
    const test::PinnedTimeZone zone("Europe/Amsterdam");
    TdsListener listener;
    test::StandIn standin(R"({"trips":[{"TripId":9001,"StatusCode":0,"DateTime":"2024-03-31T02:30:00",
        "Price":12.345,"Passengers":[{"GroupSize":1,"Name":"Jansen"},{"GroupSize":1,"Name":"Łukasz 漢"}]}]})");
    config::SettingsMap settings;
    aimAt(settings, listener);
    settings.set("Koppelingsmethode", "0");
    settings.set("SoapInlognaam", "koppeling");
    settings.set("SoapWachtwoord", "geheim");
    test::RecordingHost host;
    host.clock = test::localClock(2024, 3, 30, 9, 0, 0);
    jobs::DatabaseConnections connections(settings, host);
    const std::string endpoint = standin.endpoint();
    intake::IntakeCycle cycle(
        settings, host, connections,
        [endpoint] {
            return service::GetWebServiceSoap(endpoint,
                                              std::make_shared<service::SoapClient>(test::StandIn::trustingOptions()));
        },
        [] { return 42; });
    cycle.run();

    const std::string key = "P202403300900003042";
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Ritopdracht ontvangen met nummer 9001",
                                                    "Ritopdracht geboekt met sleutel " + key,
                                                    "Ritopdracht (status 0) geboekt met sleutel " + key}));
    // The look-up and the insert run under SQL Server's application lock,
    // owned by the trip's transaction, so it ends with the commit.
    EXPECT_EQ(requestOrder(listener),
              (std::vector<std::string>{"BEGIN", "DECLARE @granted", "SELECT 0", "INSERT INTO", "COMMIT+BEGIN",
                                        "ROLLBACK+BEGIN"}));
    const auto locks = listener.callsOf("sp_getapplock");
    ASSERT_EQ(locks.size(), 1u);
    const std::string lock = json(locks[0]);
    EXPECT_NE(lock.find("@LockOwner = 'Transaction'"), std::string::npos) << lock;
    EXPECT_NE(lock.find("\"value\":\"orvanta planning\""), std::string::npos) << lock;

    const auto inserts = listener.callsOf("INSERT INTO planning");
    ASSERT_EQ(inserts.size(), 1u);
    const auto columns = byColumn(inserts[0]);
    ASSERT_TRUE(columns.count("pla_tekst") && columns.count("pla_bedrag")) << json(inserts[0]);
    const QJsonObject& text = columns.at("pla_tekst");
    EXPECT_EQ(text["type"].toString().toStdString(), "NVARCHAR");
    EXPECT_EQ(text["value"].toString().toStdString(), "Passagier: Łukasz 漢\r\n");
    const QJsonObject& amount = columns.at("pla_bedrag");
    EXPECT_EQ(amount["type"].toString().toStdString(), "DECIMAL");
    EXPECT_EQ(amount["declared"].toString().toStdString(), "DECIMAL(18,4)");
    EXPECT_EQ(amount["value"].toString().toStdString(), "12.3450");
    EXPECT_EQ(columns.at("pla_naam_reiziger")["value"].toString().toStdString(), "Jansen");
    EXPECT_EQ(columns.at("pla_datum")["value"].toString().toStdString(), "2024-03-31 02:30:00");
    EXPECT_EQ(columns.at("pla_extern_ritnummer")["type"].toString().toStdString(), "INT");
    for (const QJsonObject& call : listener.calls())
        EXPECT_FALSE(holdsNul(call)) << json(call);
}

}  // namespace
