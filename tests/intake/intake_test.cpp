// One intake run over the whole path: the stand-in service over HTTPS, the
// cycle, the writer of the link method, rows in SQLite and PostgreSQL, and
// the confirmations the stand-in recorded.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/settings_map.h"
#include "db/errors.h"
#include "intake/intake_cycle.h"
#include "jobs/database_connections.h"
#include "jobs/silent_abort.h"
#include "service/soap_client.h"
#include "tests/support/recording_host.h"
#include "tests/support/standin.h"
#include "tests/support/test_databases.h"
#include "tests/support/time_zone.h"

using namespace orvanta;
using orvanta::test::Engine;
using orvanta::test::StandIn;
using orvanta::test::TestDatabase;
using Lines = std::vector<std::string>;

namespace {

// Every intake test runs in a zone with daylight saving time: a trip in the
// hour the clocks skip or repeat must be stored as sent.
const test::PinnedTimeZone kDaylightSavingZone("Europe/Amsterdam");

// Builds the JSON for run(): tripsJson is the comma-separated content of the trips array, without
// brackets, and extra holds further top-level members without a leading comma. A trip {"TripId":1}
// with extra "x":0 gives {"trips":[{"TripId":1}],"x":0}.
std::string scenario(const std::string& tripsJson, const std::string& extra = "")
{
    return "{\"trips\":[" + tripsJson + "]" + (extra.empty() ? "" : "," + extra) + "}";
}

// One trip with nearly every field filled, used for both link methods so that their rows can be
// compared. It has a comma and quotes in its texts, two passengers with group sizes 2 and 1, and a
// VIP as the first of them.
const char* const kFullTrip = R"({"BookingNr":4711,"CostCenter":"KP,1","DateTime":"2009-12-04T14:30:00+01:00",
  "FinancialLocation":"Head Office","FlightFrom":"AMS","FlightTo":"LHR","FromAddress":"Stationsplein",
  "FromCity":"Amsterdam","FromFixedLocation":"Centraal, perron 'A'","FromFlightNumber":"KL1001","FromNumber":"12a",
  "IsViaTrip":true,"Passengers":[{"GroupSize":2,"Name":"Jansen","IsVIP":true},{"GroupSize":1,"Name":"de Vries"}],
  "PlacedBy":"Secretariaat","Price":42.5,"ProjectNumber":"PRJ-77","Remarks":"Rolstoel mee","StatusCode":0,
  "ToAddress":"Catharijnesingel","ToCity":"Utrecht","ToFixedLocation":"Jaarbeurs","ToFlightNumber":"BA431",
  "ToNumber":"1","TripId":501})";

// Gives each test its own database and test service for the engine in GetParam(). A test picks the
// writer with useMethod(), then calls run() once or more. Rows, host lines and recorded requests
// pile up over the runs of one test, which is why some tests clear host.lines in between.
class IntakeTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns here and keeps the test body from running, so the pointers below
        // are not used while still null.
        if (test::skipWithoutEngine(GetParam()))
            GTEST_SKIP() << "no PostgreSQL here";
        database = std::make_unique<TestDatabase>(GetParam());
        standin = std::make_unique<StandIn>();
        connections = std::make_unique<jobs::DatabaseConnections>(settings, host);
        settings.set("SoapInlognaam", "koppeling");
        settings.set("SoapWachtwoord", "geheim");
        // A fixed clock makes the values taken from the current time predictable. Its 5 seconds
        // tell it apart from the trip time 14:30:00 in kFullTrip.
        host.clock = test::localClock(2009, 12, 4, 14, 30, 5);
    }

    // Link method 1 reaches the test database by its data source name;
    // method 0 through the test seam in place of the SQL Server string.
    void useMethod(int method)
    {
        settings.set("Koppelingsmethode", std::to_string(method));
        if (method == 1) {
            settings.set("P_SQLSERVER", database->dsn());
            settings.set("P_INLOGNAAM", database->user());
            settings.set("P_PASWOORD", database->password());
        } else {
            // The name has to be non-empty: with an empty one the run ends in SilentAbort, as
            // EmptyServerSettingAbortsQuietly shows. Setting it here also replaces the data source
            // name left by an earlier useMethod(1).
            settings.set("P_SQLSERVER", "sqlserver.example");
            connections->setPlanningConnectionString(database->connectionString());
        }
    }

    // Runs one complete intake with the settings as they are now. Each call builds a new cycle but
    // keeps the database, host and connections, so a second call acts as the next scheduled run.
    // Exceptions that leave the cycle reach the test.
    void run(const std::string& scenarioJson)
    {
        standin->setScenario(scenarioJson);
        const std::string endpoint = standin->endpoint();
        // The last two arguments replace what would otherwise vary: a factory that connects to the
        // test service, and a number source that gives 42 every time, which the planning keys end
        // in.
        intake::IntakeCycle cycle(
            settings, host, *connections,
            [endpoint] {
                return service::GetWebServiceSoap(endpoint,
                                                  std::make_shared<service::SoapClient>(StandIn::trustingOptions()));
            },
            [] { return 42; });
        cycle.run();
    }

    // Trip ids of the confirmations in the order the service received them, over all runs so far.
    // A trip confirmed twice appears twice, so tests can check both order and repetition.
    std::vector<int> confirmedTrips() const
    {
        std::vector<int> ids;
        for (const auto& r : standin->requests())
            if (r.op == "confirmTrip") {
                // 8 is the length of "<tripId>", so b points at the first digit. The tag starts
                // with a small t in this operation.
                const size_t b = r.body.find("<tripId>") + 8;
                ids.push_back(std::stoi(r.body.substr(b, r.body.find("</tripId>") - b)));
            }
        return ids;
    }

    db::Row rowOf(const std::string& sql, const std::vector<db::Value>& values = {})
    {
        return database->row(sql, values);
    }

    // Members are destroyed in reverse order: connections goes first, before the service, the
    // database, and the host and settings it was built with. Keep it last when adding fields.
    config::SettingsMap settings;
    test::RecordingHost host;
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<StandIn> standin;
    std::unique_ptr<jobs::DatabaseConnections> connections;
};

std::string text(const db::Row& r, const char* column)
{
    return r[column].toText();
}

// NULL comes back as the text "NULL", so a missing date fails as a readable mismatch instead of
// going through the date conversion.
std::string when(const db::Row& r, const char* column)
{
    return r[column].isNull() ? "NULL" : r[column].toDateTime().text();
}

// ---- link method 1: VELBORIT ----

TEST_P(IntakeTest, RideWriterBooksANewTrip)
{
    useMethod(1);
    settings.set("AutoBevestigen", "TRUE");
    // Must not show up in the row: the location "Head Office" gives debtor 1, and this default is
    // for trips with another location.
    settings.set("StandaardDebiteur", "3");
    settings.set("xSR", "X");
    run(scenario(kFullTrip));

    // The order matters: the confirmation starts only after the booking is reported. Ride numbers
    // start at 1001 in the empty table.
    EXPECT_EQ(host.lines,
              (Lines{"Ritopdracht ontvangen met nummer 501", "Ritopdracht (status 0) geboekt met ritnummer 1001",
                     "Bevestiging rit: 501", "Bevestiging rit: 501 verwerkt"}));
    EXPECT_EQ(confirmedTrips(), std::vector<int>{501});
    ASSERT_EQ(database->count("VELBORIT"), 1);
    const db::Row r = rowOf("SELECT * FROM VELBORIT");
    // The passenger count is 2 + 1 = 3 and goes into two columns, as does the price. In VAST_OPH
    // the comma and both quotes each became a space, which gives the double blanks and the one at
    // the end. OPMERKING holds PlacedBy; the trip's own remarks go to MEMO.
    const std::vector<std::pair<const char*, std::string>> expected = {{"RIT", "1001"},
                                                                       {"COMBINEREN", "T"},
                                                                       {"RC", "T"},
                                                                       {"PAX_1", "3"},
                                                                       {"PAX_3", "3"},
                                                                       {"BEDRAG_1", "42.5"},
                                                                       {"BEDRAG_3", "42.5"},
                                                                       {"BEDRIJF", "1"},
                                                                       {"DEBITEUR", "1"},
                                                                       {"OPHSTRAAT", "Stationsplein"},
                                                                       {"OPHNUMMER", "12a"},
                                                                       {"OPHSTAD", "Amsterdam"},
                                                                       {"BESTSTRAAT", "Catharijnesingel"},
                                                                       {"BESTNUMMER", "1"},
                                                                       {"BESTSTAD", "Utrecht"},
                                                                       {"MUTATIE", "04-12-2009 14:30"},
                                                                       {"EXTERN_1", "501"},
                                                                       {"EXTERN_2", "4711"},
                                                                       {"REF_DEBITEUR", "PRJ-77"},
                                                                       {"STATUS", "W"},
                                                                       {"SOORTVERVOER", "P"},
                                                                       {"SOORTRIT", "X"},
                                                                       {"TOSID", "FFFFFFFFFF"},
                                                                       {"VAST_OPH", "Centraal  perron  A "},
                                                                       {"VAST_BST", "Jaarbeurs"},
                                                                       {"OPMERKING", "Secretariaat"}};
    for (const auto& [column, value] : expected)
        EXPECT_EQ(text(r, column), value) << column;
    // Sent as 14:30 with offset +01:00 and stored as that same wall-clock time.
    EXPECT_EQ(when(r, "DATUM"), "2009-12-04 14:30:00");
    EXPECT_EQ(when(r, "TIJDGEVRAAGD"), "2009-12-04 14:30:00");
    // The flight lines and the remark are repeated under each passenger, not written once per
    // ride. Only the VIP's name gets the suffix.
    const std::string flights = "Vluchtnummer vanuit: KL1001\r\nVluchtnummer naar: BA431\r\nRolstoel mee\r\n";
    EXPECT_EQ(text(r, "MEMO"), "Jansen (VIP)\r\n" + flights + "de Vries\r\n" + flights);
}

TEST_P(IntakeTest, RideWriterPassengersCashAndWidths)
{
    useMethod(1);
    settings.set("StandaardDebiteur", "8");
    run(scenario(R"({"TripId":1,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","FinancialLocation":" cash ",
        "CostCenter":"1234","ProjectNumber":"P","FromAddress":")"
                     + std::string(60, 'x') + R"(","Remarks":"x",
        "PlacedBy":"Afdeling inkoop, kamer 12 en verder","Passengers":[{"GroupSize":0,"Name":""},{"GroupSize":1,"Name":"B"},{"GroupSize":3,"Name":"C"}]},
      {"TripId":2,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","FinancialLocation":"Cash=","CostCenter":"A12",
        "ProjectNumber":"P,9"},
      {"TripId":3,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","FinancialLocation":"HEAD OFFICE"})",
                 R"("x":0)"));
    // EXTERN_1 is a text column here, so the trip id is bound as a string; the planning table
    // takes a number.
    const db::Row one = rowOf("SELECT * FROM VELBORIT WHERE EXTERN_1 = ?", {"1"});
    // A group size of 0 counts as one person: 1 + 1 + 3 = 5. The passenger without a name counts
    // too.
    EXPECT_EQ(text(one, "PAX_1"), "5");
    // " cash " is recognised despite its blanks, while "Cash=" of trip 2 is a different text and
    // leaves RC at T.
    EXPECT_EQ(text(one, "RC"), "F");
    // Neither location of trips 1 and 2 is the head office, so the default debtor applies to trip
    // 1. Trip 3 shows that "HEAD OFFICE" in capitals still gives debtor 1.
    EXPECT_EQ(text(one, "DEBITEUR"), "8");
    // The cash trip with the numeric cost center 1234 stores that cost center. Trip 2, with A12,
    // stores its project number instead, its comma turned into a space.
    EXPECT_EQ(text(one, "REF_DEBITEUR"), "1234");
    // Sixty characters are cut to the 20 the column holds; an overlong address does not fail the
    // trip.
    EXPECT_EQ(text(one, "OPHSTRAAT"), std::string(20, 'x'));
    // Cleaned and cut: the comma becomes a space, which leaves two blanks, and "kam" ends at
    // character 20.
    EXPECT_EQ(text(one, "OPMERKING"), "Afdeling inkoop  kam");
    EXPECT_EQ(text(one, "MEMO"), "\r\nB\r\nC\r\n");  // a one-character remark is no line
    const db::Row two = rowOf("SELECT * FROM VELBORIT WHERE EXTERN_1 = ?", {"2"});
    // A trip without passengers counts 0 here, whereas the planning writer counts 1 for it.
    EXPECT_EQ(text(two, "PAX_1"), "0");
    EXPECT_EQ(text(two, "RC"), "T");
    EXPECT_EQ(text(two, "REF_DEBITEUR"), "P 9");
    EXPECT_EQ(text(two, "MEMO"), "");
    EXPECT_EQ(text(rowOf("SELECT * FROM VELBORIT WHERE EXTERN_1 = ?", {"3"}), "DEBITEUR"), "1");
}

TEST_P(IntakeTest, RideWriterChangesCancelsAndNeverBooksTwice)
{
    useMethod(1);
    const std::string base = R"("DateTime":"2009-12-04T10:00:00","FromCity":)";
    run(scenario("{\"TripId\":7,\"StatusCode\":0," + base + "\"Eerst\"}"));
    // Sent again as new, then changed: still one ride, rewritten in place.
    run(scenario("{\"TripId\":7,\"StatusCode\":0," + base + "\"Opnieuw\"}"));
    // The rewrite replaces the row's values as a whole, so MEMO below holds only the new
    // passenger, and the ride keeps its number 1001.
    run(scenario("{\"TripId\":7,\"StatusCode\":6," + base + "\"Gewijzigd\",\"Passengers\":[{\"Name\":\"X\"}]}"));
    EXPECT_EQ(database->count("VELBORIT"), 1);
    db::Row r = rowOf("SELECT * FROM VELBORIT");
    EXPECT_EQ(text(r, "RIT"), "1001");
    EXPECT_EQ(text(r, "OPHSTAD"), "Gewijzigd");
    EXPECT_EQ(text(r, "MEMO"), "X\r\n");

    // A changed trip that was never booked is booked with a fresh number.
    host.lines.clear();
    run(scenario("{\"TripId\":8,\"StatusCode\":6," + base + "\"Nieuw\"}"));
    EXPECT_EQ(host.lines.back(), "Ritopdracht (status 6) geboekt met ritnummer 1002");
    EXPECT_EQ(database->count("VELBORIT"), 2);

    host.lines.clear();
    // Three cases in one run: trip 7 is booked and gets cancelled, trip 99 has no ride and gives
    // no line, and status 3 for trip 8 does nothing. The line names the trip id 7, not the ride
    // number 1001.
    run(scenario(R"({"TripId":7,"StatusCode":4},{"TripId":99,"StatusCode":4},{"TripId":8,"StatusCode":3})"));
    EXPECT_EQ(host.lines, Lines{"Ritopdracht (status 4) geannuleerd met ritnummer 7"});
    // Cancelling marks the ride in its remark and keeps the row, so the count below stays 2.
    EXPECT_EQ(text(rowOf("SELECT OPMERKING FROM VELBORIT WHERE EXTERN_1 = ?", {"7"}), "OPMERKING"),
              "GEANNULEERD DOOR KWSL");
    EXPECT_EQ(database->count("VELBORIT"), 2);
}

// ---- link method 0: planning ----

TEST_P(IntakeTest, PlanningWriterBooksANewTrip)
{
    useMethod(0);
    settings.set("AutoBevestigen", "TRUE");
    // Company data the planning writer reads: the tariff 7 comes back in pla_tarief_bedrijf.
    database->exec("INSERT INTO Constanten (con_bdr_id, con_land, con_tarief) VALUES (1, 'NLD', 7)");
    run(scenario(kFullTrip));
    // P, then the fixture's clock as 20091204143005, and at the end the 42 that run() supplies.
    // Changing either of those changes every expected key.
    const std::string key = "P2009120414300512542";
    EXPECT_EQ(host.lines, (Lines{"Ritopdracht ontvangen met nummer 501", "Ritopdracht geboekt met sleutel " + key,
                                 "Ritopdracht (status 0) geboekt met sleutel " + key, "Bevestiging rit: 501",
                                 "Bevestiging rit: 501 verwerkt"}));
    ASSERT_EQ(database->count("planning"), 1);
    const db::Row r = rowOf("SELECT * FROM planning");
    // Unlike VELBORIT, this table keeps the comma in "KP,1". With both flight numbers present
    // pla_vlucht holds the one of the destination, BA431; the next test shows the departure number
    // being used when it is the only one. pla_lopers is again 2 + 1.
    const std::vector<std::pair<const char*, std::string>> expected = {{"pla_status", "W"},
                                                                       {"pla_spoed", "0"},
                                                                       {"pla_soortrit", "S"},
                                                                       {"pla_soortwagen", "T"},
                                                                       {"pla_mut", "1"},
                                                                       {"pla_bdr_id", "1"},
                                                                       {"pla_temp", key},
                                                                       {"pla_oph_land", "NL"},
                                                                       {"pla_best_land", "NL"},
                                                                       {"pla_tarief_bedrijf", "7"},
                                                                       {"pla_extern_ritnummer", "501"},
                                                                       {"pla_extern_statuscode", "0"},
                                                                       {"pla_extern_kostenplaats", "KP,1"},
                                                                       {"pla_extern_locatie", "Head Office"},
                                                                       {"pla_ophstraat", "Stationsplein"},
                                                                       {"pla_ophnummer", "12a"},
                                                                       {"pla_ophstad", "Amsterdam"},
                                                                       {"pla_besstraat", "Catharijnesingel"},
                                                                       {"pla_bestnummer", "1"},
                                                                       {"pla_beststad", "Utrecht"},
                                                                       {"pla_opmerking", "Rolstoel mee"},
                                                                       {"pla_reiziger", "1"},
                                                                       {"pla_vlucht", "BA431"},
                                                                       {"pla_combineren", "1"},
                                                                       {"pla_vip", "1"},
                                                                       {"pla_naam_reiziger", "Jansen"},
                                                                       {"pla_lopers", "3"},
                                                                       {"pla_filter", "@"},
                                                                       {"pla_txtext_ontvanger", "cen"},
                                                                       {"pla_soortvervoer", "P"}};
    for (const auto& [column, value] : expected)
        EXPECT_EQ(text(r, column), value) << column;
    EXPECT_DOUBLE_EQ(r["pla_bedrag"].toDouble(), 42.5);
    EXPECT_EQ(when(r, "pla_datum"), "2009-12-04 14:30:00");
    EXPECT_EQ(when(r, "pla_tijdstip_locatie"), "2009-12-04 14:30:00");
    // The host's clock with its 5 seconds, not the trip time in the two checks above.
    EXPECT_EQ(when(r, "pla_txtext_vanaf"), "2009-12-04 14:30:05");
    // Jansen is missing here on purpose: the first passenger has a column of his own, and only the
    // others become text lines. The flight lines show the airports, not the flight numbers, and
    // commas and quotes stay as sent.
    EXPECT_EQ(
        text(r, "pla_tekst"),
        "Vlucht vanuit: AMS\r\nVlucht naar: LHR\r\nBoekingsnummer: 4711\r\nLocatie vanaf: Centraal, perron 'A'\r\n"
        "Locatie naar: Jaarbeurs\r\nBehandeld door: Secretariaat\r\nPassagier: de Vries\r\nProjectnummer: PRJ-77\r\n");
}

TEST_P(IntakeTest, PlanningWriterPassengersDebtorsAndChanges)
{
    useMethod(0);
    run(scenario(R"({"TripId":1,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","FinancialLocation":"kwsl",
          "FromFlightNumber":"KL1","Passengers":[{"GroupSize":3,"Name":""},{"GroupSize":0,"Name":"A"},{"GroupSize":-2,"Name":"B"}]},
        {"TripId":2,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","FinancialLocation":"Elders"})"));
    db::Row one = rowOf("SELECT * FROM planning WHERE pla_extern_ritnummer = ?", {1});
    // Group sizes below 1 count as one person: 3 + 1 + 1 = 5 for the sizes 3, 0 and -2.
    EXPECT_EQ(text(one, "pla_lopers"), "5");
    // The first passenger has no name, so A, the first with one, fills the column and B is left
    // for the text.
    EXPECT_EQ(text(one, "pla_naam_reiziger"), "A");
    EXPECT_EQ(text(one, "pla_tekst"), "Passagier: B\r\n");
    EXPECT_EQ(text(one, "pla_reiziger"), "1");
    EXPECT_EQ(text(one, "pla_vlucht"), "KL1");
    EXPECT_TRUE(one["pla_vip"].isNull());
    db::Row two = rowOf("SELECT * FROM planning WHERE pla_extern_ritnummer = ?", {2});
    // Without passengers the count is 1, though pla_reiziger is 0.
    EXPECT_EQ(text(two, "pla_lopers"), "1");
    EXPECT_EQ(text(two, "pla_reiziger"), "0");
    EXPECT_TRUE(two["pla_vlucht"].isNull());

    // Changed: the row keeps its passenger, so every passenger becomes a remark line.
    host.lines.clear();
    run(scenario(R"({"TripId":1,"StatusCode":6,"DateTime":"2009-12-05T10:00:00","Passengers":[{"Name":"C"}]},
                    {"TripId":3,"StatusCode":6,"DateTime":"2009-12-05T10:00:00"})"));
    // Trip 1 was rewritten in place and trip 3, changed but not booked before, was added: 2 + 1
    // rows.
    EXPECT_EQ(database->count("planning"), 3);
    one = rowOf("SELECT * FROM planning WHERE pla_extern_ritnummer = ?", {1});
    EXPECT_EQ(text(one, "pla_naam_reiziger"), "A");
    // The text is replaced, not extended: the line for passenger B is gone.
    EXPECT_EQ(text(one, "pla_tekst"), "Passagier: C\r\n");
    EXPECT_EQ(when(one, "pla_datum"), "2009-12-05 10:00:00");
    // The same key as trip 501 gets in the test above, because clock and number stand still and
    // the trip id is no part of it.
    EXPECT_EQ(host.lines.back(), "Ritopdracht (status 6) geboekt met sleutel P2009120414300512542");

    host.lines.clear();
    run(scenario(R"({"TripId":2,"StatusCode":4},{"TripId":77,"StatusCode":4})"));
    // Trip 77 has no row, yet its cancellation is reported as well. The ride writer stays silent
    // in that case.
    EXPECT_EQ(host.lines, (Lines{"Ritopdracht (status 4) geannuleerd met ritnummer 2",
                                 "Ritopdracht (status 4) geannuleerd met ritnummer 77"}));
    EXPECT_EQ(text(rowOf("SELECT pla_opmerking FROM planning WHERE pla_extern_ritnummer = ?", {2}), "pla_opmerking"),
              "GEANNULEERD DOOR KWSL");
}

TEST_P(IntakeTest, TripSentTwiceUnchangedIsBookedOnceAndConfirmedTwice)
{
    settings.set("AutoBevestigen", "TRUE");
    const std::string trip = R"({"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T09:05:00"})";
    for (int method : {0, 1}) {
        useMethod(method);
        run(scenario(trip));
        run(scenario(trip));  // the same values again: the rewrite changes nothing, and that is fine
    }
    // MariaDB by default counts only rows whose values really changed, so an unchanged rewrite can
    // report zero rows. That must not be mistaken for a ride that has disappeared, which would
    // leave the trip unconfirmed.
    EXPECT_EQ(database->count("planning"), 1);
    EXPECT_EQ(database->count("VELBORIT"), 1);
    // Two runs for each of the two link methods, all recorded by the same service.
    EXPECT_EQ(confirmedTrips(), (std::vector<int>{5, 5, 5, 5}));
}

TEST_P(IntakeTest, EmptyServerSettingAbortsQuietly)
{
    useMethod(0);
    settings.set("P_SQLSERVER", "");
    settings.set("AutoBevestigen", "TRUE");
    EXPECT_THROW(run(scenario(R"({"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T09:05:00"})")), jobs::SilentAbort);
    // The trip is announced before the missing server name ends the run, so both lines appear, but
    // nothing is booked or confirmed.
    EXPECT_EQ(host.lines, (Lines{"Ritopdracht ontvangen met nummer 5", "Operation aborted"}));
    EXPECT_EQ(database->count("planning"), 0);
    EXPECT_TRUE(confirmedTrips().empty());
}

// ---- values stored exactly, on every engine ----

TEST_P(IntakeTest, TripTimeInTheHourTheClocksSkipOrRepeatIsStoredAsSent)
{
    // In Amsterdam the clocks go from 02:00 to 03:00 on 31 March 2024, so 02:30 does not exist
    // that day; on 27 October 2024 it occurs twice. A detour through local time could shift the
    // first or have to choose for the second.
    const std::string trips = R"({"TripId":1,"StatusCode":0,"DateTime":"2024-03-31T02:30:00"},
                                 {"TripId":2,"StatusCode":0,"DateTime":"2024-10-27T02:30:00"})";
    useMethod(1);
    run(scenario(trips));
    for (const auto& [id, date] : {std::pair{"1", "2024-03-31"}, std::pair{"2", "2024-10-27"}}) {
        const db::Row r = rowOf("SELECT DATUM, TIJDGEVRAAGD, MUTATIE FROM VELBORIT WHERE EXTERN_1 = ?", {id});
        EXPECT_EQ(when(r, "DATUM"), std::string(date) + " 02:30:00") << id;
        EXPECT_EQ(when(r, "TIJDGEVRAAGD"), std::string(date) + " 02:30:00") << id;
        // Rebuilds day-month-year from the ISO date: 2024-03-31 becomes "31-03-2024 02:30". It
        // follows the trip time, as the host's clock stands in 2009.
        EXPECT_EQ(text(r, "MUTATIE"), std::string(date).substr(8, 2) + "-" + std::string(date).substr(5, 2) + "-"
                                          + std::string(date).substr(0, 4) + " 02:30")
            << id;
    }
    useMethod(0);
    run(scenario(trips));
    for (const auto& [id, date] : {std::pair{1, "2024-03-31"}, std::pair{2, "2024-10-27"}}) {
        const db::Row r = rowOf(
            "SELECT pla_datum, pla_tijdstip, pla_tijdstip_locatie FROM planning WHERE pla_extern_ritnummer = ?", {id});
        for (const char* column : {"pla_datum", "pla_tijdstip", "pla_tijdstip_locatie"})
            EXPECT_EQ(when(r, column), std::string(date) + " 02:30:00") << id << " " << column;
    }
}

TEST_P(IntakeTest, TextsAreStoredExactly)
{
    // 20 characters, two of them outside ASCII: fills OPHSTRAAT exactly.
    const std::string street = "Zoë Straße 12 abcdef";
    const std::string trip = R"({"TripId":41,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","FromAddress":")" + street
                           + R"(","FromCity":"Łódź 漢","FromNumber":"","ToCity":"€ 5 ‘x’",
        "Passengers":[{"Name":"Jansen"},{"Name":"Łukasz 漢"}],"Remarks":"Regel één"})";
    useMethod(1);
    run(scenario(trip));
    const db::Row r = rowOf("SELECT * FROM VELBORIT");
    // The street is 22 bytes in UTF-8 but 20 characters, so a limit counted in bytes would cut off
    // its end.
    EXPECT_EQ(text(r, "OPHSTRAAT"), street);
    // Each character without a place in the code page becomes one question mark, so the length in
    // characters stays the same. The euro sign and the curly quotes below do exist in it.
    EXPECT_EQ(text(r, "OPHSTAD"), "?ód? ?");  // code page 1252 lacks the rest
    EXPECT_EQ(text(r, "BESTSTAD"), "€ 5 ‘x’");
    EXPECT_EQ(text(r, "EXTERN_1"), "41");
    EXPECT_TRUE(r["OPHNUMMER"].isNull());  // an empty text is stored as NULL everywhere
    EXPECT_EQ(text(r, "MEMO"), "Jansen\r\nRegel één\r\n?ukasz ?\r\nRegel één\r\n");
    EXPECT_EQ(database->count("VELBORIT", "EXTERN_1 = ?", {"41"}), 1);

    useMethod(0);
    run(scenario(trip));
    const db::Row p = rowOf("SELECT * FROM planning");
    EXPECT_EQ(text(p, "pla_ophstraat"), street);
    EXPECT_EQ(text(p, "pla_naam_reiziger"), "Jansen");
    EXPECT_TRUE(p["pla_ophnummer"].isNull());
    // The one Unicode column takes a passenger's name whole.
    EXPECT_EQ(text(p, "pla_tekst"), "Passagier: Łukasz 漢\r\n");
}

TEST_P(IntakeTest, AmountsAreStoredAsExactDecimals)
{
    useMethod(1);
    run(scenario(R"({"TripId":1,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","Price":12.345},
                    {"TripId":2,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","Price":1.23456})"));
    // An exact comparison on purpose: three decimals must come through without any rounding error.
    EXPECT_EQ(rowOf("SELECT BEDRAG_1 FROM VELBORIT WHERE EXTERN_1 = ?", {"1"})["BEDRAG_1"].toDouble(), 12.345);
    // Rounded to four decimals first.
    EXPECT_EQ(rowOf("SELECT BEDRAG_3 FROM VELBORIT WHERE EXTERN_1 = ?", {"2"})["BEDRAG_3"].toDouble(), 1.2346);

    useMethod(0);
    run(scenario(R"({"TripId":3,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","Price":1.005})"));
    // The server's DECIMAL(18,2) rounds the exact 1.0050, not a double just below it.
    const db::Value amount = rowOf("SELECT pla_bedrag FROM planning")["pla_bedrag"];
    // The nearest double to 1.005 lies just below it and would round to 1.00. Passed on as a
    // decimal it rounds to 1.01, which is 101 with two decimals.
    if (GetParam() == Engine::SQLite)
        EXPECT_EQ(amount.toDouble(), 1.005);  // SQLite keeps what it is given
    else
        EXPECT_EQ(amount.toDecimal(), (db::Decimal{101, 2})) << amount.toText();
}

TEST_P(IntakeTest, PassengerTotalTheColumnCannotHoldFailsOnlyThatTrip)
{
    settings.set("AutoBevestigen", "TRUE");
    const std::string trips = R"({"TripId":1,"StatusCode":0,"DateTime":"2009-12-04T09:05:00",
        "Passengers":[{"GroupSize":2147483647,"Name":"A"},{"GroupSize":2147483647,"Name":"B"}]},
      {"TripId":2,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","Passengers":[{"GroupSize":40000,"Name":"C"}]},
      {"TripId":3,"StatusCode":0,"DateTime":"2009-12-04T09:05:00","Passengers":[{"GroupSize":2,"Name":"D"}]})";
    useMethod(1);
    run(scenario(trips));
    // 2 × 2147483647 = 4294967294 does not fit in 32 signed bits. The message must show the true
    // total, so the sum has to be made in a wider type and checked before it is stored.
    EXPECT_NE(std::find(host.lines.begin(), host.lines.end(),
                        "Rit 1 niet verwerkt: aantal passagiers 4294967294 past niet in PAX_1"),
              host.lines.end());
    EXPECT_NE(std::find(host.lines.begin(), host.lines.end(),
                        "Rit 2 niet verwerkt: aantal passagiers 40000 past niet in PAX_1"),
              host.lines.end());
    // Only trip 3 remains: a trip that does not fit is neither booked nor confirmed, and the run
    // goes on to the next one.
    EXPECT_EQ(database->count("VELBORIT"), 1);
    EXPECT_EQ(text(rowOf("SELECT PAX_1 FROM VELBORIT"), "PAX_1"), "2");
    EXPECT_EQ(confirmedTrips(), std::vector<int>{3});

    host.lines.clear();
    useMethod(0);
    run(scenario(trips));
    EXPECT_NE(std::find(host.lines.begin(), host.lines.end(),
                        "Rit 1 niet verwerkt: aantal passagiers 4294967294 past niet in pla_lopers"),
              host.lines.end());
    // 40000 does fit pla_lopers, so here only trip 1 is left out. The limit belongs to the column,
    // not to the trip.
    EXPECT_EQ(database->count("planning"), 2);
    EXPECT_EQ(text(rowOf("SELECT pla_lopers FROM planning WHERE pla_extern_ritnummer = ?", {2}), "pla_lopers"),
              "40000");
}

TEST_P(IntakeTest, RideRemovedBeforeItsRewriteIsNotBookedOrConfirmed)
{
    if (GetParam() == Engine::MariaDB)
        GTEST_SKIP() << "a MariaDB trigger cannot make an update change no row";
    settings.set("AutoBevestigen", "TRUE");
    const std::string trip = R"({"TripId":6,"StatusCode":6,"DateTime":"2009-12-04T09:05:00"})";
    for (int method : {1, 0}) {
        useMethod(method);
        // Status 6 for an unknown trip books it, so from here on there is a ride to rewrite.
        run(scenario(trip));
        // From now on a rewrite finds its ride gone, as if the dispatcher
        // removed it between the look-up and the update.
        const char* table = method == 1 ? "VELBORIT" : "planning";
        const std::string key = method == 1 ? "RIT" : "pla_id";
        if (GetParam() == Engine::SQLite) {
            // RAISE(IGNORE) drops the running update without an error and keeps the trigger's own
            // delete, so the writer sees an update that touched no row. Trigger names are unique
            // per database in SQLite, hence the table name in it.
            database->exec(std::string("CREATE TRIGGER vanish_") + table + " BEFORE UPDATE ON " + table
                           + " BEGIN DELETE FROM " + table + " WHERE " + key + " = OLD." + key
                           + "; SELECT RAISE(IGNORE); END");
        } else {
            // In PostgreSQL a BEFORE trigger that returns NULL skips the update of that row, which
            // again gives zero rows and no error.
            database->exec(std::string("CREATE OR REPLACE FUNCTION vanish_") + table
                           + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM " + table + " WHERE " + key
                           + " = OLD." + key + "; RETURN NULL; END $$");
            database->exec(std::string("CREATE TRIGGER vanish BEFORE UPDATE ON ") + table
                           + " FOR EACH ROW EXECUTE FUNCTION vanish_" + table + "()");
        }
        host.lines.clear();
        standin->setScenario(scenario(trip));
        // Earlier runs in this test were confirmed, so the check below compares with this count
        // rather than with zero.
        const auto before = confirmedTrips().size();
        run(scenario(trip));
        // The vanished ride must be reported as such and not silently booked again; the check
        // after this one looks for a booking line.
        EXPECT_EQ(host.lines.back(), std::string("Rit 6 niet verwerkt: rit niet meer gevonden in ") + table) << method;
        EXPECT_EQ(std::count_if(host.lines.begin(), host.lines.end(),
                                [](const std::string& l) { return l.find("geboekt") != std::string::npos; }),
                  0)
            << method;
        EXPECT_EQ(confirmedTrips().size(), before) << method;
        // The trip's transaction was rolled back, the trigger's removal with it.
        EXPECT_EQ(database->count(table), 1);
    }
}

// ---- the cycle ----

TEST_P(IntakeTest, ConfirmationLinesAndOtherStatuses)
{
    useMethod(1);
    settings.set("AutoBevestigen", "TRUE");
    // The null between the trips must not stop the run. Trip 123 is answered with code 7, and trip
    // 124 with a well-formed envelope that has no result in it.
    run(scenario(R"({"TripId":123,"StatusCode":3},null,{"TripId":124,"StatusCode":3})",
                 R"("confirm_codes":{"123":7},"answers":[{"op":"confirmTrip","match":{"tripId":"124"},"body":
                   "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r/></s:Body></s:Envelope>"}])"));
    // The error line shows the answered code, not the trip id: 7 for trip 123, and 0 for the
    // answer without a result. One failed confirmation does not keep the next from being sent.
    EXPECT_EQ(host.lines, (Lines{"Bevestiging rit: 123", "Bevestiging rit: 7 verwerkingsfout", "Bevestiging rit: 124",
                                 "Bevestiging rit: 0 verwerkingsfout"}));
    EXPECT_EQ(database->count("VELBORIT"), 0);
    EXPECT_EQ(host.messagePoints, 3);

    // Neither link method: nothing written, every trip still confirmed.
    host.lines.clear();
    settings.set("Koppelingsmethode", "2");
    run(scenario(R"({"TripId":9,"StatusCode":0,"DateTime":"2009-12-04T09:05:00"},{"TripId":10,"StatusCode":0})"));
    // No writer needs the date then, so a trip without one is confirmed too.
    EXPECT_EQ(host.lines, (Lines{"Bevestiging rit: 9", "Bevestiging rit: 9 verwerkt", "Bevestiging rit: 10",
                                 "Bevestiging rit: 10 verwerkt"}));
    EXPECT_EQ(database->count("VELBORIT"), 0);
}

TEST_P(IntakeTest, TripsWithoutAUsableDateAreSkipped)
{
    useMethod(1);
    settings.set("AutoBevestigen", "TRUE");
    // One trip without a date, one with month 13 and one good trip. The first two must not end the
    // run.
    run(scenario(R"({"TripId":1,"StatusCode":0},{"TripId":2,"StatusCode":6,"DateTime":"2009-13-01T10:00:00"},
                    {"TripId":3,"StatusCode":0,"DateTime":"2009-12-01T10:00:00"})"));
    // Trip 3 gets 1001, so the skipped trips used up no ride number. They are not confirmed
    // either.
    EXPECT_EQ(
        host.lines,
        (Lines{"Rit 1 niet verwerkt: geen datum/tijd", "Rit 2 niet verwerkt: ongeldige datum/tijd 2009-13-01T10:00:00",
               "Ritopdracht ontvangen met nummer 3", "Ritopdracht (status 0) geboekt met ritnummer 1001",
               "Bevestiging rit: 3", "Bevestiging rit: 3 verwerkt"}));
    EXPECT_EQ(confirmedTrips(), std::vector<int>{3});
}

// A trigger that fails trip 2 in a way that is not about its values (SQLite:
// a function failing at run time; the servers: a raised error of no data
// class). Returns what the driver's message says.
std::string refuseTripTwoAsAFailure(TestDatabase& database)
{
    switch (database.engine()) {
    case Engine::SQLite:
        // json() fails on the malformed text only when the trigger runs, as an ordinary SQL error
        // rather than a constraint. SQLite then reports its own message, so the marker text cannot
        // be used and that message is returned.
        database.exec("CREATE TRIGGER refuse BEFORE INSERT ON VELBORIT WHEN NEW.EXTERN_1 = '2' "
                      "BEGIN SELECT json('rit_2_geweigerd'); END");
        return "malformed JSON";
    case Engine::PostgreSQL:
        // A plain RAISE EXCEPTION has SQLSTATE P0001, outside the classes 22 and 23 for bad data
        // and broken constraints.
        database.exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "IF NEW.extern_1 = '2' THEN RAISE EXCEPTION 'rit_2_geweigerd'; END IF; RETURN NEW; END $$");
        database.exec("CREATE TRIGGER refuse BEFORE INSERT ON VELBORIT FOR EACH ROW EXECUTE FUNCTION refuse()");
        break;
    case Engine::MariaDB:
        // SQLSTATE 45000 is the general state for an error raised by the user, so it does not
        // count as a data error either.
        database.exec("CREATE TRIGGER refuse BEFORE INSERT ON VELBORIT FOR EACH ROW BEGIN "
                      "IF NEW.EXTERN_1 = '2' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'rit_2_geweigerd'; "
                      "END IF; END");
        break;
    }
    return "rit_2_geweigerd";
}

// Trip 2's values refused by the database itself: an integrity constraint.
void refuseTripTwoAsData(TestDatabase& database)
{
    switch (database.engine()) {
    case Engine::SQLite:
        // RAISE(ABORT) is reported as a constraint error, unlike the failing function in
        // refuseTripTwoAsAFailure. That difference decides whether the run goes on.
        database.exec("CREATE TRIGGER refuse BEFORE INSERT ON VELBORIT WHEN NEW.EXTERN_1 = '2' "
                      "BEGIN SELECT RAISE(ABORT, 'rit_2_geweigerd'); END");
        break;
    case Engine::PostgreSQL:
        // Both servers name the violated constraint in their message, so its name doubles as the
        // marker the test looks for.
        database.exec("ALTER TABLE VELBORIT ADD CONSTRAINT rit_2_geweigerd CHECK (EXTERN_1 <> '2')");
        break;
    case Engine::MariaDB:
        database.exec("ALTER TABLE VELBORIT ADD CONSTRAINT rit_2_geweigerd CHECK (EXTERN_1 <> '2')");
        break;
    }
}

// Undoes either kind of refusal. A test installs only one of them, hence IF EXISTS throughout.
void dropRefusal(TestDatabase& database)
{
    if (database.engine() == Engine::SQLite || database.engine() == Engine::MariaDB) {
        database.exec("DROP TRIGGER IF EXISTS refuse");
        if (database.engine() == Engine::MariaDB)
            database.exec("ALTER TABLE VELBORIT DROP CONSTRAINT IF EXISTS rit_2_geweigerd");
    } else {
        // PostgreSQL wants the table with DROP TRIGGER, as its trigger names belong to a table.
        database.exec("DROP TRIGGER IF EXISTS refuse ON VELBORIT");
        database.exec("ALTER TABLE VELBORIT DROP CONSTRAINT IF EXISTS rit_2_geweigerd");
    }
}

TEST_P(IntakeTest, DatabaseFailureOnTheSecondTripEndsTheRun)
{
    useMethod(1);
    settings.set("AutoBevestigen", "TRUE");
    const std::string said = refuseTripTwoAsAFailure(*database);
    // The rest of a trip object after its id: it starts with a comma and closes the brace, so
    // "{\"TripId\":1" + at is complete.
    const std::string at = R"(,"StatusCode":0,"DateTime":"2009-12-01T10:00:00","Passengers":[{"Name":"P"}]})";
    try {
        run(scenario("{\"TripId\":1" + at + ",{\"TripId\":2" + at + ",{\"TripId\":3" + at));
        FAIL() << "the run did not end on the error";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        // This is the property that separates a failure of the database, which ends the run, from
        // values it refuses, which cost only that trip.
        EXPECT_FALSE(e.isDataError()) << e.sqlState();
    }
    // Trip 1 was booked and confirmed before the error and stays so. Trip 3 was never reached,
    // although nothing is wrong with it.
    EXPECT_EQ(confirmedTrips(), std::vector<int>{1});
    EXPECT_EQ(database->count("VELBORIT"), 1);
    EXPECT_EQ(database->count("VELBORIT", "EXTERN_1 = ?", {"2"}), 0);
    // The next run books the rest once the cause is gone.
    dropRefusal(*database);
    // All three are sent again. Trip 1 already has its ride and is rewritten, so the total is 3
    // and not 4.
    run(scenario("{\"TripId\":1" + at + ",{\"TripId\":2" + at + ",{\"TripId\":3" + at));
    EXPECT_EQ(database->count("VELBORIT"), 3);
}

TEST_P(IntakeTest, TripWhoseValuesAreRefusedDoesNotBlockTheOthers)
{
    useMethod(1);
    settings.set("AutoBevestigen", "TRUE");
    refuseTripTwoAsData(*database);
    const std::string at = R"(,"StatusCode":0,"DateTime":"2009-12-01T10:00:00","Passengers":[{"Name":"P"}]})";
    const std::string trips = scenario("{\"TripId\":1" + at + ",{\"TripId\":2" + at + ",{\"TripId\":3" + at);
    run(trips);
    // The contrast with the test above: after the refusal of trip 2 the run continues, and trip 3
    // is booked and confirmed.
    EXPECT_EQ(confirmedTrips(), (std::vector<int>{1, 3}));
    EXPECT_EQ(database->count("VELBORIT"), 2);
    EXPECT_EQ(database->count("VELBORIT", "EXTERN_1 = ?", {"2"}), 0);
    const auto refused = std::find_if(host.lines.begin(), host.lines.end(),
                                      [](const std::string& l) { return l.starts_with("Rit 2 niet verwerkt: "); });
    ASSERT_NE(refused, host.lines.end());
    // The line for the user carries the database's own message, so the cause can be found from the
    // log.
    EXPECT_NE(refused->find("rit_2_geweigerd"), std::string::npos) << *refused;
    // Sent again once the database takes it: booked once, nothing twice.
    dropRefusal(*database);
    run(trips);
    EXPECT_EQ(database->count("VELBORIT"), 3);
    EXPECT_EQ(database->count("VELBORIT", "EXTERN_1 = ?", {"2"}), 1);
}

TEST_P(IntakeTest, RetrieveFailureShowsTheBoxAndRefusalIsSilent)
{
    useMethod(1);
    // A fault on the retrieval itself goes to the host as an error and not as a log line, and
    // run() returns normally.
    run(R"({"answers":[{"op":"retrieveTrips","fault":{"faultstring":"Onbekende login"}}]})");
    EXPECT_EQ(host.errors, Lines{"Onbekende login"});
    EXPECT_TRUE(host.lines.empty());

    host.errors.clear();
    // With this code the answer counts as refused: its trip is not booked, and neither an error
    // nor a line appears.
    run(R"({"code":200,"trips":[{"TripId":1,"StatusCode":0,"DateTime":"2009-12-01T10:00:00"}]})");
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(database->count("VELBORIT"), 0);

    run(R"({"trips":[]})");
    EXPECT_TRUE(host.lines.empty());
    // One retrieval for each of the three runs above and nothing more.
    EXPECT_EQ(standin->requests().size(), 3u);  // no confirmation calls
}

// Runs every test above once per engine, with the engine's name at the end of the test name.
// GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, IntakeTest, ::testing::ValuesIn(test::allEngines()),
                         [](const auto& info) { return std::string(test::engineName(info.param)); });

}  // namespace
