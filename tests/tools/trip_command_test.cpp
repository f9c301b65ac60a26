// A dispatcher's question "what happened to trip N?" answered by `orvanta-tool
// trip` and `trips` from the journal that real trial intakes and a real serve
// kept: against the stand-in, on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <set>
#include <sstream>
#include <thread>

#include "shell/link_files.h"
#include "tests/support/serve_run.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"
#include "tests/support/tool_run.h"
#include "tripjournal/trip_journal.h"

using orvanta::test::Engine;
using orvanta::test::runTool;
using orvanta::test::StandIn;
using orvanta::test::TestDatabase;
using orvanta::test::ToolRun;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Trip 7001 is booked and confirmed, the database refuses 7002, the service
// refuses 7003's confirmation.
std::string scenario(bool refuseConfirmation = true)
{
    return std::string(R"({
    "trips": [
        {"TripId": 7001, "StatusCode": 0, "DateTime": "2027-01-09T09:02:00", "FromAddress": "Stationsplein",
         "FromNumber": "1", "FromCity": "Utrecht", "ToAddress": "Dorpsstraat", "ToCity": "Zeist",
         "Passengers": [{"GroupSize": 1, "Name": "J. Jansen"}]},
        {"TripId": 7002, "StatusCode": 0, "DateTime": "2027-01-09T10:15:00", "FromAddress": "Markt"},
        {"TripId": 7003, "StatusCode": 0, "DateTime": "2027-01-09T11:30:00", "FromAddress": "Kerkweg"}],
    "confirm_codes": )")
         + (refuseConfirmation ? R"({"7003": 300}})" : "{}}");
}

void refuseTrip7002(TestDatabase& database)
{
    if (database.engine() == Engine::SQLite)
        database.exec("CREATE TRIGGER refuse BEFORE INSERT ON VELBORIT WHEN NEW.EXTERN_1 = '7002' "
                      "BEGIN SELECT RAISE(ABORT, 'rit_7002_geweigerd'); END");
    else
        database.exec("ALTER TABLE VELBORIT ADD CONSTRAINT rit_7002_geweigerd CHECK (EXTERN_1 <> '7002')");
}

class TripCommands : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (orvanta::test::skipWithoutEngine(GetParam()))
            GTEST_SKIP() << "no " << orvanta::test::engineName(GetParam());
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);  // the password key
        database_ = std::make_unique<TestDatabase>(GetParam());
        refuseTrip7002(*database_);
        settings_ = dir_.file("Klant.xml");
        auto s = orvanta::test::baseSettings(*database_);
        s["xInterval"] = "1";
        orvanta::test::writeSettings(settings_, s);
    }

    ToolRun tool(std::vector<std::string> args) const
    {
        return runTool(args, std::nullopt, {"XDG_STATE_HOME=" + dir_.path().string()});
    }
    ToolRun intake(const StandIn& standin) const
    {
        return tool({"intake", "--settings", settings_.string(), "--endpoint", standin.endpoint(), "--ca-file",
                     ORVANTA_TEST_PKI_DIR "/ca.pem"});
    }
    std::vector<std::string> linkArgs(std::vector<std::string> rest) const
    {
        rest.insert(rest.begin() + 1, {"--settings", settings_.string()});
        return rest;
    }
    std::filesystem::path journalFile() const
    {
        setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
        auto file = *orvanta::shell::userLinkFiles(settings_).journalFile;
        unsetenv("XDG_STATE_HOME");
        return file;
    }

    orvanta::test::TempDir dir_;
    std::unique_ptr<TestDatabase> database_;
    std::filesystem::path settings_;
};

}  // namespace

TEST_P(TripCommands, EveryTripOfATrialIntakeIsFoundWithWhatHappenedToIt)
{
    StandIn standin(scenario());
    const ToolRun run = intake(standin);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const std::string ride = database_->row("SELECT RIT FROM VELBORIT WHERE EXTERN_1 = '7001'").values.at(0).toText();

    ToolRun r = tool(linkArgs({"trip", "7001"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto booked = lines(r.out);
    ASSERT_EQ(booked.size(), 4u) << r.out;  // its header, fetched, booked, confirmed: oldest first
    EXPECT_EQ(booked[0],
              "Rit 7001: 2027-01-09 09:02, Stationsplein 1, Utrecht -> Dorpsstraat, Zeist, ritnummer " + ride);
    EXPECT_NE(booked[1].find("proefrun, Ritten ophalen: opgehaald (status 0): 2027-01-09 09:02"), std::string::npos)
        << booked[1];
    EXPECT_NE(booked[1].find("passagiers: J. Jansen"), std::string::npos) << booked[1];
    EXPECT_NE(booked[2].find("geboekt met ritnummer " + ride), std::string::npos) << booked[2];
    EXPECT_NE(booked[3].find("bevestigd"), std::string::npos) << booked[3];

    r = tool(linkArgs({"trip", "7002"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("niet verwerkt: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rit_7002_geweigerd"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bevestig"), std::string::npos) << r.out;  // not confirmed, nor tried

    r = tool(linkArgs({"trip", "7003"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("bevestiging geweigerd: code 300"), std::string::npos) << r.out;

    r = tool(linkArgs({"trip", "--ride", ride}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), booked);

    r = tool(linkArgs({"trip", "99999"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Rit 99999 staat niet in het rittenjournaal\n");
    r = tool(linkArgs({"trip", "--ride", "424242"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Ritnummer 424242 staat niet in het rittenjournaal\n");

    r = tool(linkArgs({"trips"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(lines(r.out).size(), 3u) << r.out;
    EXPECT_EQ(tool(linkArgs({"trips", "--today"})).out, r.out);
    EXPECT_EQ(tool(linkArgs({"trips", "--since", "2000-01-01"})).out, r.out);
    EXPECT_EQ(tool(linkArgs({"trips", "--since", "2200-01-01"})).out, "");

    r = tool(linkArgs({"trips", "--failing"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto failing = lines(r.out);
    ASSERT_EQ(failing.size(), 2u) << r.out;
    EXPECT_EQ(failing[0].rfind("Rit 7002: ", 0), 0u) << failing[0];
    EXPECT_NE(failing[0].find("rit_7002_geweigerd"), std::string::npos) << failing[0];
    EXPECT_EQ(failing[1].rfind("Rit 7003: ", 0), 0u) << failing[1];

    // status names the failing trips, the oldest first.
    r = tool(linkArgs({"status"}));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out.rfind("WARNING - 2 ritten mislukken, de oudste sinds ", 0), 0u) << r.out;
    EXPECT_NE(r.out.substr(0, r.out.find('\n')).find(": rit 7002: niet verwerkt: "), std::string::npos) << r.out;

    r = tool(linkArgs({"trips", "--json"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    std::map<int, QJsonObject> byTrip;
    for (const auto& v : json.array())
        byTrip[v.toObject()["trip"].toInt()] = v.toObject();
    ASSERT_EQ(byTrip.size(), 3u) << r.out;
    EXPECT_EQ(byTrip[7001]["ride"].toString().toStdString(), ride);
    EXPECT_EQ(byTrip[7001]["last"].toObject()["kind"].toString(), "confirmed");
    EXPECT_FALSE(byTrip[7001]["failing"].toBool());
    EXPECT_EQ(byTrip[7002]["failure"].toObject()["kind"].toString(), "not_stored");
    EXPECT_EQ(byTrip[7003]["failure"].toObject()["code"].toInt(), 300);
}

// A later run that books and confirms what failed before mends it: the list of failing trips empties.
TEST_P(TripCommands, ATripThatALaterRunStoresAndConfirmsNoLongerFails)
{
    StandIn standin(scenario());
    ASSERT_EQ(intake(standin).exitCode, 0);
    if (GetParam() == Engine::SQLite)
        database_->exec("DROP TRIGGER refuse");
    else
        database_->exec("ALTER TABLE VELBORIT DROP CONSTRAINT rit_7002_geweigerd");
    standin.setScenario(scenario(false));
    const ToolRun mended = intake(standin);
    ASSERT_EQ(mended.exitCode, 0);
    // One line each as they stop failing.
    EXPECT_NE(mended.out.find("Rit 7002 mislukt niet meer"), std::string::npos) << mended.out;
    EXPECT_NE(mended.out.find("Rit 7003 mislukt niet meer"), std::string::npos) << mended.out;
    ToolRun r = tool(linkArgs({"trips", "--failing"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = tool(linkArgs({"status"}));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(lines(tool(linkArgs({"trips"})).out).size(), 3u);
}

// Each failure is said once when it starts, not again at every run that meets it.
TEST_P(TripCommands, AFailureIsSaidWhenItStartsNotAtEveryRun)
{
    StandIn standin(scenario());
    const ToolRun first = intake(standin);
    EXPECT_NE(first.out.find("Rit 7002 mislukt: niet verwerkt: "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Rit 7003 mislukt: bevestiging geweigerd: code 300"), std::string::npos) << first.out;
    const ToolRun second = intake(standin);
    EXPECT_EQ(second.out.find("mislukt"), std::string::npos) << second.out;
}

// serve writes the same journal as the trial runs, each run named for its face.
TEST_P(TripCommands, ServesRunsGoIntoTheSameJournal)
{
    StandIn standin(scenario());
    ASSERT_EQ(intake(standin).exitCode, 0);
    orvanta::test::ServeRun serve(orvanta::test::endpointArgs(standin, settings_),
                                  {{"ORVANTA_MINUTE_MS", "100"}, {"XDG_STATE_HOME", dir_.path().string()}});
    const auto journal = journalFile();
    const auto serveRuns = [&] {
        orvanta::tripjournal::TripJournal read(journal, orvanta::tripjournal::TripJournal::Mode::Read);
        std::set<std::string> faces;
        int count = 0;
        for (const auto& run : read.runs()) {
            faces.insert(run.face);
            count += run.face == "service" && run.job == "Ritten ophalen";
        }
        return std::pair(count, faces);
    };
    ASSERT_TRUE(orvanta::test::waitUntil([&] { return serveRuns().first >= 2; })) << serve.out() << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.err();
    EXPECT_EQ(serveRuns().second, (std::set<std::string>{"proefrun", "service"}));
    // The trips the trial run saw failing were failing when serve began: no line says they start again.
    EXPECT_FALSE(serve.logged(" mislukt")) << serve.out();
    EXPECT_TRUE(serve.logged("Rit 7002 niet verwerkt")) << serve.out();
    // The trip its runs fetched again is in one history with the trial's events.
    const ToolRun r = tool(linkArgs({"trip", "7001"}));
    EXPECT_NE(r.out.find("proefrun, Ritten ophalen: geboekt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("service, Ritten ophalen: gewijzigd, ritnummer"), std::string::npos) << r.out;
}

TEST(TripCommandUsage, WrongWordsAreUsageErrors)
{
    orvanta::test::TempDir dir;
    for (const auto& args : std::vector<std::vector<std::string>>{{"trip"},
                                                                  {"trip", "abc"},
                                                                  {"trip", "1", "2"},
                                                                  {"trip", "--ride"},
                                                                  {"trips", "--since", "9-1-2027"},
                                                                  {"trips", "--since", "2999-01-01"},
                                                                  {"trips", "--today", "--since", "2027-01-09"},
                                                                  {"trips", "--all"}}) {
        const ToolRun r = runTool(args, std::nullopt, {"XDG_STATE_HOME=" + dir.path().string()});
        EXPECT_EQ(r.exitCode, 2) << args.back() << r.out << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(r.err.empty());
    }
    // No journal yet: said, and no trip is known.
    const ToolRun r = runTool({"trip", "5"}, std::nullopt, {"XDG_STATE_HOME=" + dir.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("geen rittenjournaal"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, TripCommands, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(orvanta::test::engineName(info.param)); });

namespace {

void mend(TestDatabase& database)
{
    if (database.engine() == Engine::SQLite)
        database.exec("DROP TRIGGER refuse");
    else
        database.exec("ALTER TABLE VELBORIT DROP CONSTRAINT rit_7002_geweigerd");
}

int confirmations(const StandIn& standin, const std::string& trip)
{
    int n = 0;
    for (const auto& r : standin.requests())
        n += r.op == "confirmTrip" && r.body.find("<tripId>" + trip + "</tripId>") != std::string::npos;
    return n;
}

}  // namespace

// Both causes mended, `retry` books the refused trip once and confirms both;
// nothing fails any more, and a second retry books nothing twice.
TEST_P(TripCommands, RetryBooksOnceAndConfirmsWhatFailed)
{
    StandIn standin(scenario());
    ASSERT_EQ(intake(standin).exitCode, 0);
    ToolRun r = tool(
        linkArgs({"retry", "7002", "--endpoint", standin.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"}));
    EXPECT_EQ(r.exitCode, 1) << r.out;  // not mended yet: the same reason
    EXPECT_NE(r.out.find("Rit 7002 mislukt opnieuw: niet verwerkt: "), std::string::npos) << r.out;

    mend(*database_);
    standin.setScenario(scenario(false));
    for (const char* trip : {"7002", "7003"}) {
        r = tool(
            linkArgs({"retry", trip, "--endpoint", standin.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"}));
        EXPECT_EQ(r.exitCode, 0) << trip << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("Rit ") + trip + " gelukt"), std::string::npos) << r.out;
    }
    EXPECT_EQ(database_->count("VELBORIT", "EXTERN_1 = '7002'"), 1);
    EXPECT_EQ(confirmations(standin, "7002"), 1);
    EXPECT_EQ(confirmations(standin, "7003"), 2);  // refused once, sent again, with no new booking
    EXPECT_EQ(database_->count("VELBORIT"), 3);
    EXPECT_EQ(tool(linkArgs({"trips", "--failing"})).out, "");
    r = tool(linkArgs({"status"}));
    EXPECT_EQ(r.exitCode, 0) << r.out;

    r = tool(
        linkArgs({"retry", "7002", "--endpoint", standin.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Rit 7002 mislukt niet"), std::string::npos) << r.out;
    EXPECT_EQ(database_->count("VELBORIT", "EXTERN_1 = '7002'"), 1);
    EXPECT_NE(tool(linkArgs({"trip", "7002"})).out.find("Opnieuw: geboekt met ritnummer"), std::string::npos);
}

// A change the database refuses, put aside with its reason: status is OK
// again, and the same refusal at the next run keeps it aside.
TEST_P(TripCommands, IgnorePutsAFailingTripAsideWithItsReason)
{
    StandIn standin(R"({"trips":[{"TripId":7001,"StatusCode":0,"DateTime":"2027-01-09T09:02:00"}]})");
    ASSERT_EQ(intake(standin).exitCode, 0);
    if (GetParam() == Engine::SQLite)
        database_->exec("CREATE TRIGGER no_change BEFORE UPDATE ON VELBORIT WHEN OLD.EXTERN_1 = '7001' "
                        "BEGIN SELECT RAISE(ABORT, 'wijziging_7001_geweigerd'); END");
    else
        database_->exec("ALTER TABLE VELBORIT ADD CONSTRAINT wijziging_7001_geweigerd CHECK (EXTERN_1 <> '7001') "
                        "NOT VALID");
    standin.setScenario(R"({"trips":[{"TripId":7001,"StatusCode":6,"DateTime":"2027-01-09T09:30:00"}]})");
    ASSERT_EQ(intake(standin).exitCode, 0);
    ToolRun r = tool(linkArgs({"status"}));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("rit 7001: niet verwerkt: "), std::string::npos) << r.out;

    r = tool(linkArgs({"ignore", "7001"}));
    EXPECT_EQ(r.exitCode, 2);  // no reason
    r = tool(linkArgs({"ignore", "7001", "--reason", "klant belt zelf"}));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(tool(linkArgs({"status"})).exitCode, 0);
    EXPECT_EQ(tool(linkArgs({"trips", "--failing"})).out, "");
    EXPECT_NE(tool(linkArgs({"trip", "7001"})).out.find("Negeren: terzijde gelegd: klant belt zelf (door "),
              std::string::npos);
    ASSERT_EQ(intake(standin).exitCode, 0);
    EXPECT_EQ(tool(linkArgs({"status"})).exitCode, 0);  // the same refusal stays aside
    r = tool(linkArgs({"ignore", "7001", "--reason", "nogmaals"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Rit 7001 mislukt niet"), std::string::npos) << r.out;
}

// A retry and an intake at the same time, in two processes: one ride.
TEST_P(TripCommands, ARetryRacingAnIntakeBooksOnce)
{
    StandIn standin(scenario());
    ASSERT_EQ(intake(standin).exitCode, 0);
    mend(*database_);
    standin.setScenario(scenario(false));
    ToolRun retried{}, fetched{};
    std::thread retry([&] {
        retried = tool(
            linkArgs({"retry", "7002", "--endpoint", standin.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"}));
    });
    std::thread run([&] { fetched = intake(standin); });
    retry.join();
    run.join();
    EXPECT_EQ(fetched.exitCode, 0) << fetched.out << fetched.err;
    EXPECT_EQ(database_->count("VELBORIT", "EXTERN_1 = '7002'"), 1) << retried.out << fetched.out;
    EXPECT_EQ(tool(linkArgs({"trips", "--failing"})).out, "");
}
