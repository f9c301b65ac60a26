// The fault matrix, service side: each fault hits the real program's window
// (manual timers) on a real stand-in over HTTPS and SQLite through ODBC. For
// each: what the operator sees, and afterwards the invariants — no trip
// confirmed unless its ride is stored, no ride booked twice — and the next
// intake tick books and confirms everything.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPlainTextEdit>

#include <set>

#include "app/main_window.h"
#include "tests/app/window_fixture.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using orvanta::test::StandIn;

namespace {

// Has no outer braces, so that a scenario can put a "message" or "answers" member beside the
// trips.
const char* const kTrips = R"("trips":[{"TripId":1,"StatusCode":0,"DateTime":"2009-12-04T10:00:00"},
  {"TripId":2,"StatusCode":0,"DateTime":"2009-12-04T11:00:00"},{"TripId":3,"StatusCode":0,"DateTime":"2009-12-04T12:00:00"}])";

// One row of the matrix. The fault comes from `answer` or from `special`, `where` chooses the
// checks after the first tick, and rows that need no special setup leave the last field out.
struct ServiceFault {
    const char* name;
    const char* answer;    // a scripted answer used once (empty: see `where`)
    const char* where;     // "retrieve": the run cannot start; "confirm": trip 2's confirmation fails; "ok": no fault
    const char* expected;  // part of the box's text or of the last log line
    const char* special = "";  // "refused", "wronghost", "expired", "huge"
};

class ServiceFaults : public ::testing::TestWithParam<ServiceFault> {
protected:
    void SetUp() override
    {
        database = std::make_unique<test::TestDatabase>(test::Engine::SQLite);
        standin = std::make_unique<StandIn>(std::string("{") + kTrips + "}");
        endpoint = standin->endpoint();
        shell::ShellOptions services;
        // The window owns its timers; the test keeps plain pointers in the order of their
        // creation, valid while the window lives. Timer 0 is the arming timer and timer 1 the
        // intake timer, and nothing happens until the test fires one.
        services.schedule.makeTimer = [this] {
            auto t = std::make_unique<test::ManualTimer>();
            timers.push_back(t.get());
            return t;
        };
        // Reads `endpoint` when a client is made, so assigning another address sends later calls
        // there without rebuilding the window.
        services.makeClient = [this] {
            service::TransportOptions o = StandIn::trustingOptions();
            o.stallLimit = std::chrono::seconds(2);
            return service::GetWebServiceSoap(endpoint, std::make_shared<service::SoapClient>(o));
        };
        window = std::make_unique<app::MainWindow>(services);
        auto& s = window->settings();
        s.setChoice("Koppelingsmethode", 1);
        s.setText("P_SQLSERVER", database->dsn());
        s.setChecked("AutoBevestigen", true);
        s.setChecked("AutoIn", true);
        timers.at(0)->fire();  // the arming tick arms the intake timer
    }

    std::set<std::string> confirmed(const StandIn& s) const
    {
        std::set<std::string> ids;
        // The test for "<tripId>" guards the arithmetic below: without the element find() returns
        // npos, and npos + 8 wraps round to 7, which would cut an id out of the start of the body.
        for (const auto& r : s.requests())
            if (r.op == "confirmTrip" && r.body.find("<tripId>") != std::string::npos) {
                const size_t b = r.body.find("<tripId>") + 8;
                ids.insert(r.body.substr(b, r.body.find('<', b) - b));
            }
        return ids;
    }

    // Four rows for trips 1, 2, 2 and 3 give a count of 4 against 3 distinct numbers, and the
    // first check fails. The loop then wants exactly one row for every confirmed trip, so a
    // confirmation without a stored ride fails as well.
    void checkInvariants(const std::set<std::string>& confirmedIds)
    {
        EXPECT_EQ(database->count("VELBORIT"), database->count("(SELECT DISTINCT EXTERN_1 FROM VELBORIT) AS d"))
            << "a ride booked twice";
        for (const std::string& id : confirmedIds)
            EXPECT_EQ(database->count("VELBORIT", "EXTERN_1 = ?", {QString::fromStdString(id)}), 1)
                << "trip " << id << " confirmed without its ride";
    }

    // The window is declared last and so goes first, while the database and the service it uses
    // still exist.
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<StandIn> standin;
    std::string endpoint;
    std::vector<test::ManualTimer*> timers;
    std::unique_ptr<app::MainWindow> window;
};

TEST_P(ServiceFaults, TheNextTickRecovers)
{
    const ServiceFault& f = GetParam();
    const std::string special = f.special;
    std::unique_ptr<StandIn> other;
    if (special == "refused") {
        endpoint = "https://127.0.0.1:" + std::to_string(test::closedPort()) + "/WebService.asmx";
    } else if (special == "wronghost" || special == "expired") {
        other = std::make_unique<StandIn>(std::string("{") + kTrips + "}", special);
        endpoint = other->endpoint();
    } else if (special == "huge") {
        standin->setScenario(std::string("{\"message\":\"") + std::string(50 << 20, 'x') + "\"," + kTrips + "}");
    } else if (*f.answer) {
        standin->setScenario(std::string("{") + kTrips + ",\"answers\":[" + f.answer + "]}");
    }

    const std::string where = f.where;
    timers.at(1)->fire();  // the intake tick

    if (where == "retrieve") {
        // The box, open without holding the link; closed here as a person would.
        auto* open = window->findChild<QMessageBox*>("errorBox");
        ASSERT_TRUE(open && open->isVisible());
        const QString box = open->text();
        open->close();
        EXPECT_TRUE(box.contains(QString::fromUtf8(f.expected))) << "box: " << box.toStdString();
        EXPECT_EQ(database->count("VELBORIT"), 0);
    } else if (where == "confirm") {
        const QString log = window->findChild<QPlainTextEdit*>("Logboek")->toPlainText();
        EXPECT_TRUE(log.split('\n').last().contains(QString::fromUtf8(f.expected))) << log.toStdString();
        EXPECT_EQ(database->count("VELBORIT"), 2);  // trip 2 stored, its confirmation failed, trip 3 not reached
        EXPECT_EQ(confirmed(*standin), (std::set<std::string>{"1", "2"}));  // 2 asked, and refused
    }
    checkInvariants(confirmed(*standin));
    EXPECT_TRUE(timers.at(1)->isActive()) << "the intake timer runs again";

    // The fault is gone: the next tick books the rest, none twice, and confirms all.
    endpoint = standin->endpoint();
    timers.at(1)->fire();
    EXPECT_EQ(database->count("VELBORIT"), 3);
    checkInvariants(confirmed(*standin));
    EXPECT_EQ(confirmed(*standin), (std::set<std::string>{"1", "2", "3"}));
}

// The "ok" rows are answers that look wrong but must be accepted: a slow one that keeps coming, a
// status 500 that carries a result instead of a fault, and a very large one. They get the
// invariant and recovery checks alone. The name becomes the end of the test's name, so it must be
// unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ServiceFaults,
    ::testing::Values(
        ServiceFault{"RefusedConnection", "", "retrieve", "Couldn't connect to server - URL:", "refused"},
        ServiceFault{"AcceptsAndGoesSilent", R"({"op":"retrieveTrips","stall":30,"times":1})", "retrieve",
                     "Operation too slow"},
        ServiceFault{"SlowTrickle", R"({"op":"retrieveTrips","trickle":0.0005,"times":1})", "ok", ""},
        ServiceFault{"NotFound404", R"({"op":"retrieveTrips","status":404,"reason":"Not Found","times":1})", "retrieve",
                     "Not Found (404) - '"},
        ServiceFault{"Fault500", R"({"op":"retrieveTrips","status":500,"fault":{"faultstring":"Storing"},"times":1})",
                     "retrieve", "Storing"},
        ServiceFault{"Status500WithoutFault", R"({"op":"retrieveTrips","status":500,"result":{"Code":100},"times":1})",
                     "ok", ""},
        ServiceFault{"TextHtml", R"({"op":"retrieveTrips","content_type":"text/html","body":"<html/>","times":1})",
                     "retrieve", "SOAP expects \"text/xml\""},
        ServiceFault{"WrongHostCertificate", "", "retrieve", "matches target host name 'localhost'", "wronghost"},
        ServiceFault{"ExpiredCertificate", "", "retrieve", "certificate has expired", "expired"},
        ServiceFault{"ClosedMidAnswer", R"({"op":"retrieveTrips","close":"mid","times":1})", "retrieve", " - URL:"},
        ServiceFault{"FiftyMegabyteAnswer", "", "ok", "", "huge"},
        ServiceFault{
            "ConfirmFault500",
            R"({"op":"confirmTrip","match":{"tripId":"2"},"status":500,"fault":{"faultstring":"Bezet"},"times":1})",
            "confirm", "Bezet"},
        ServiceFault{"ConfirmClosedMidAnswer", R"({"op":"confirmTrip","match":{"tripId":"2"},"close":"mid","times":1})",
                     "confirm", " - URL:"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
