// `orvanta-tool serve` as systemd runs it: the real binary against the
// stand-in over HTTPS and the dispatch database through ODBC, in shortened
// time (ORVANTA_MINUTE_MS), stopped and reloaded by real signals, telling a
// notify socket the test binds how it is doing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "shell/link_files.h"
#include "tests/support/serve_run.h"
#include "tests/support/standin.h"
#include "tests/support/test_databases.h"
#include "tests/support/time_zone.h"
#include "tests/support/tool_run.h"

using namespace std::chrono_literals;
using orvanta::test::Engine;
using orvanta::test::StandIn;
using orvanta::test::TempDir;
using orvanta::test::TestDatabase;
using Lines = std::vector<std::string>;
using Settings = std::map<std::string, std::string>;
using orvanta::test::baseSettings;
using orvanta::test::endpointArgs;
using orvanta::test::ServeRun;
using orvanta::test::waitUntil;
using orvanta::test::writeSettings;

namespace {

// A datagram socket bound where NOTIFY_SOCKET points: what sd_notify sends,
// each message with the time it came. Read all along, as systemd does: a
// datagram queue holds only a few unread messages (net.unix.max_dgram_qlen),
// and a full one blocks the sender.
class NotifySocket {
public:
    using Time = std::chrono::steady_clock::time_point;

    // The socket is bound before the constructor returns, so a process started afterwards with
    // this path finds it there. The path has to fit in sun_path, 108 bytes on Linux, as snprintf
    // cuts it at the size of the array. The descriptor belongs to this object until the destructor
    // closes it.
    explicit NotifySocket(const std::filesystem::path& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // A constructor that throws gets no destructor call, so the descriptor has to be
            // closed here.
            if (fd_ >= 0)
                close(fd_);
            throw std::runtime_error("cannot bind the notify socket");
        }
        // Started last, once the socket is bound: the thread uses fd_, the mutex and both lists
        // from its first moment.
        reader_ = std::jthread([this](std::stop_token stop) { read(stop); });
    }
    // The order matters: ask the reader to stop, wait for it, then close. Closing first would
    // leave the thread polling a descriptor that is gone or that the process has already given to
    // something else. The wait is short, as the reader looks at the stop token at least every 50
    // ms.
    ~NotifySocket()
    {
        reader_.request_stop();
        reader_.join();
        close(fd_);
    }
    const std::filesystem::path& path() const { return path_; }

    // Every message sent so far, in order.
    Lines messages()
    {
        // Draining here as well as in the reader thread means that a message already queued is in
        // the answer, even when the reader has not woken up for it yet. The test gets a copy, so
        // later arrivals do not change it.
        std::lock_guard lock(mutex_);
        drain();
        return messages_;
    }
    // Messages are kept for the life of the socket, so once this is true it stays true. That makes
    // it fit for waitUntil and for checks after the service has ended.
    bool received(const std::string& prefix) { return !arrivals(prefix).empty(); }
    // When each message that starts with `prefix` came.
    std::vector<Time> arrivals(const std::string& prefix)
    {
        std::lock_guard lock(mutex_);
        drain();
        std::vector<Time> at;
        // The two lists run in step: entry i of arrivals_ is the time of entry i of messages_.
        for (size_t i = 0; i < messages_.size(); ++i)
            if (messages_[i].starts_with(prefix))
                at.push_back(arrivals_[i]);
        return at;
    }

private:
    // Waits outside the mutex, so a test asking for messages is not held up by an idle poll. The
    // 50 ms limit is there for the stop token, which poll knows nothing of.
    void read(const std::stop_token& stop)
    {
        while (!stop.stop_requested()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                // A test may have drained the queue between the poll and this lock. That does no
                // harm: drain does not block and simply finds nothing.
                std::lock_guard lock(mutex_);
                drain();
            }
        }
    }
    // Takes in what is queued; the mutex is held.
    void drain()
    {
        // A datagram is taken whole in one recv; what goes beyond 4096 bytes of it would be cut
        // off.
        char buf[4096];
        for (;;) {
            // MSG_DONTWAIT makes an empty queue end the loop with -1 instead of blocking while the
            // mutex is held.
            const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                return;
            messages_.emplace_back(buf, size_t(n));
            // The time of reading, not of sending: it trails the sender by however long the reader
            // thread took to wake up. Intervals measured from it carry that small error.
            arrivals_.push_back(std::chrono::steady_clock::now());
        }
    }

    std::filesystem::path path_;
    int fd_ = -1;
    // Guards messages_ and arrivals_, which the reader thread and the test both fill through
    // drain.
    std::mutex mutex_;
    Lines messages_;
    std::vector<Time> arrivals_;
    std::jthread reader_;
};

// How many requests for `op` the service host has had so far. The comparison adds 1 or 0 per
// request. The number can still grow while a serve is running, so an exact check belongs after its
// exit or after a pause.
int count(const StandIn& s, const std::string& op)
{
    int n = 0;
    for (const auto& r : s.requests())
        n += r.op == op;
    return n;
}

// The trip ids in the order in which their confirmations were sent, repeats included.
Lines confirmedTrips(const StandIn& s)
{
    Lines ids;
    for (const auto& r : s.requests())
        if (r.op == "confirmTrip") {
            // 8 is the length of "<tripId>", so b points at the first digit: from
            // "<tripId>7001</tripId>" the text up to the next '<' is "7001". The element has to be
            // in the body, as a failed find is not looked at.
            const size_t b = r.body.find("<tripId>") + 8;
            ids.push_back(r.body.substr(b, r.body.find('<', b) - b));
        }
    return ids;
}

// Has no state of its own; it only carries the engine, so that each test written on it runs once
// per database engine listed below.
class ServeOnEngine : public ::testing::TestWithParam<Engine> {};

TEST_P(ServeOnEngine, BooksTheDemoTripsAndSendsTheFeedbackOnItsTicks)
{
    if (orvanta::test::skipWithoutEngine(GetParam()))
        return;
    TestDatabase database(GetParam());
    // Driven and invoiced rides waiting to be reported, as in the demo.
    database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                  "VALUES (0, 1, '6901', 88001, 42.5, 'Factuur 88001'), (0, 1, '6902', NULL, NULL, 'Rit gereden'), "
                  "(0, 1, '6903', 88002, 17.25, 'Factuur 88002')");
    StandIn standin(orvanta::test::readFile(ORVANTA_SOURCE_DIR "/tools/demo/demo-trips.json"));
    TempDir dir;
    Settings s = baseSettings(database);
    // insert leaves a key alone that baseSettings has already filled in; a test that must override
    // one assigns with [] instead.
    s.insert({{"xInterval", "3"},
              {"xBezet", "1"},
              {"xbss", "1"},
              {"xbes", "2"},
              {"xFactuur", "1"},
              {"xfss", "2"},
              {"xfes", "3"}});
    writeSettings(dir.file("MorlekOrvanta.xml"), s);

    // A minute of 100 ms: intake every 0.3 s, status feedback at 1 s, invoice feedback at 1.5 s
    // (a feedback tick that comes while an intake runs is skipped, as in the window).
    ServeRun serve(endpointArgs(standin, dir.file("MorlekOrvanta.xml")), {{"ORVANTA_MINUTE_MS", "100"}});
    // The rows start at PROC_ID 1, a status report brings them to 2 and an invoice report to 3.
    // Only 6901 and 6903 have an invoice number, so two rows at 3 mean that the last piece of
    // work, the invoice feedback, is done. 6902 stays at 2, which is checked below.
    ASSERT_TRUE(waitUntil([&] { return database.count("VELBOHIS", "PROC_ID = 3") == 2; }))
        << serve.out() << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.err();

    EXPECT_EQ(database.count("VELBORIT"), 3);
    EXPECT_EQ(database.count("VELBOHIS", "PROC_ID = 2 AND EXTERN_1 = '6902'"), 1);
    Lines confirmed = confirmedTrips(standin);
    // Checked before the resize, which would otherwise pad a short list with empty strings.
    ASSERT_GE(confirmed.size(), 5u);
    // The intake goes on every 0.3 s until the stop, so confirmations may come again after the
    // first round; only the first five are compared.
    confirmed.resize(5);
    EXPECT_EQ(confirmed, (Lines{"7001", "7002", "7003", "7004", "7005"}));

    // First the intake; the status reports (price 0) at the tenth minute, the invoices at the fifteenth.
    const auto reqs = standin.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.front().op, "retrieveTrips");
    Lines updates;
    for (const auto& r : reqs)
        if (r.op == "updateTrip")
            updates.push_back(r.body.find("<Price>0</Price>") != std::string::npos ? "status" : "invoice");
    // Three status reports, one for each waiting row, then two invoices, as 6902 has no invoice
    // number. The status report of 6901 carries price 0 as well, although its row holds 42.5,
    // which is what lets the price tell the two kinds apart.
    EXPECT_EQ(updates, (Lines{"status", "status", "status", "invoice", "invoice"}));

    const Lines m = serve.messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m.front(), "Automatische verwerking gestart met " + dir.file("MorlekOrvanta.xml").string());
    EXPECT_EQ(m.back(), "Stopverzoek ontvangen");
    EXPECT_TRUE(serve.logged(" - Bevestiging rit: 7005 verwerkt\n"));
    EXPECT_FALSE(serve.logged("<6>")) << "no journal prefixes outside systemd";

    // Every line is in the day's log file too, with what each feedback run reported.
    std::istringstream file(orvanta::test::readFile(serve.dir.path() / "orvanta" / "log"
                                                    / orvanta::shell::linkName(dir.file("MorlekOrvanta.xml"))
                                                    / ("orvanta-" + orvanta::test::localToday() + ".log")));
    std::string fileLines, line;
    Lines reported;
    while (std::getline(file, line)) {
        // The totals of the feedback runs stand in the file only. They are set aside here without
        // their time stamp, so that what is left can be compared with standard output character
        // for character.
        if (line.ends_with(" gemeld"))
            reported.push_back(line.substr(line.find(" - ") + 3));
        fileLines += line + "\n";
    }
    EXPECT_EQ(fileLines, serve.out());
    // At least two, as a feedback tick that falls before the stop may add another line; the first
    // two are the ones with a known content.
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported[0], "Bezetmeldingen: 3 gemeld");
    EXPECT_EQ(reported[1], "Factuurmeldingen: 2 gemeld");
}

// The engine's name becomes the suffix of the test's name, so a failure shows which database it
// was on.
INSTANTIATE_TEST_SUITE_P(Engines, ServeOnEngine, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(orvanta::test::engineName(info.param)); });

// Two customers on one machine: each serve speaks to the service host it is
// given (namespace and endpoint), books that customer's trips and keeps its
// own health, which `status` reads.
TEST(Serve, TwoInstancesForTwoServiceHostsEachBookTheirOwnTrips)
{
    TestDatabase database(Engine::SQLite);
    const std::string trips = orvanta::test::readFile(ORVANTA_SOURCE_DIR "/tools/demo/demo-trips.json");
    // Turns 7001 into 8001 and so on. Both customers book into the same database, and this prefix
    // is what tells their trips apart there and in the logs.
    const std::string otherTrips = std::regex_replace(trips, std::regex(R"("TripId": 70)"), R"("TripId": 80)");
    StandIn first(trips), second(otherTrips);
    TempDir dir;
    struct Customer {
        StandIn& standin;
        std::filesystem::path settings;
        std::string host;
    };
    const auto hostOf = [](const StandIn& s) {
        const std::string e = s.endpoint();  // https://localhost:PORT/WebService.asmx
        return e.substr(8, e.find('/', 8) - 8);
    };
    std::vector<Customer> customers = {{first, dir.file("KlantA.xml"), hostOf(first)},
                                       {second, dir.file("KlantB.xml"), hostOf(second)}};
    std::vector<std::unique_ptr<ServeRun>> serves;
    for (const Customer& c : customers) {
        Settings s = baseSettings(database);
        s["xInterval"] = "3";
        writeSettings(c.settings, s);
        // These get --service-host instead of the endpoint arguments the other tests use: the
        // endpoint and the XML namespace both have to follow from that one host name.
        serves.push_back(
            std::make_unique<ServeRun>(std::vector<std::string>{"--settings", c.settings.string(), "--service-host",
                                                                c.host, "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"},
                                       Settings{{"ORVANTA_MINUTE_MS", "100"}}));
    }
    ASSERT_TRUE(waitUntil([&] {
        return database.count("VELBORIT", "EXTERN_1 LIKE '70%'") == 3
            && database.count("VELBORIT", "EXTERN_1 LIKE '80%'") == 3;
    })) << serves[0]->out()
        << serves[0]->err() << serves[1]->out() << serves[1]->err();

    for (size_t i = 0; i < customers.size(); ++i) {
        // The namespace is made from the host that this customer's serve was given, port included.
        // A request with the other's namespace, or a fixed one, fails here.
        const std::string ns = "xmlns=\"https://" + customers[i].host + "/\"";
        const auto requests = customers[i].standin.requests();
        ASSERT_FALSE(requests.empty());
        for (const auto& r : requests)
            EXPECT_NE(r.body.find(ns), std::string::npos) << r.body;
        // The last ride is booked before its confirmation comes back.
        EXPECT_TRUE(waitUntil([&] {
            return serves[i]->logged(i == 0 ? "Bevestiging rit: 7005 verwerkt" : "Bevestiging rit: 8005 verwerkt");
        }));
        // The trips of the other customer must not show up in this log: 80.. for the first, 70..
        // for the second.
        EXPECT_FALSE(serves[i]->logged(i == 0 ? "nummer 80" : "nummer 70"));

        // Runs the tool anew at each call, with the state folder of this one serve, so it reads
        // the health that this instance wrote and not that of its neighbour.
        const auto status = [&] {
            return orvanta::test::runTool({"status", "--settings", customers[i].settings.string()}, std::nullopt,
                                          {"XDG_STATE_HOME=" + serves[i]->dir.path().string()});
        };
        // Polled, because the health is written by another process and may follow a moment after
        // the log line waited for above.
        ASSERT_TRUE(waitUntil([&] { return status().exitCode == 0; })) << status().out << status().err;
        EXPECT_NE(status().out.find("Ritten ophalen: laatste run"), std::string::npos) << status().out;
    }
    for (auto& serve : serves) {
        serve->signal(SIGTERM);
        EXPECT_EQ(serve->wait(), 0) << serve->err();
    }
}

TEST(Serve, StopDuringASlowRunFinishesTheTripInHandAndStartsNoNext)
{
    TestDatabase database(Engine::SQLite);
    // Trip 5's confirmation takes two seconds: the stop comes while it is on its way.
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"},
                                 {"TripId":6,"StatusCode":0,"DateTime":"2009-12-04T15:30:00"}],
                        "answers":[{"op":"confirmTrip","match":{"tripId":"5"},"delay":2}]})");
    TempDir dir;
    writeSettings(dir.file("s.xml"), baseSettings(database));
    NotifySocket notify(dir.file("notify"));
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")),
                   {{"ORVANTA_MINUTE_MS", "100"}, {"NOTIFY_SOCKET", notify.path().string()}});
    // The line break matters: it picks the line written before the answer is in, not the later
    // "Bevestiging rit: 5 verwerkt".
    ASSERT_TRUE(serve.waitForLog("Bevestiging rit: 5\n")) << serve.out() << serve.err();
    std::this_thread::sleep_for(300ms);  // the confirmation is on its way
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.out() << serve.err();

    EXPECT_EQ(database.count("VELBORIT", "EXTERN_1 = '5'"), 1);
    // Trip 6 came in the same answer as trip 5, so only the stop can have kept it from being
    // booked.
    EXPECT_EQ(database.count("VELBORIT", "EXTERN_1 = '6'"), 0);
    EXPECT_EQ(confirmedTrips(standin), Lines{"5"});
    EXPECT_EQ(count(standin, "retrieveTrips"), 1);
    const Lines m = serve.messages();
    ASSERT_GE(m.size(), 2u);
    // The signal came while the confirmation was under way, yet its log line follows the finished
    // trip: the stop is taken up between trips, not in the middle of one.
    EXPECT_EQ(m[m.size() - 2], "Bevestiging rit: 5 verwerkt");
    EXPECT_EQ(m.back(), "Stopverzoek ontvangen");
    // The process has ended by now, but its last datagrams stay queued in the socket, and received
    // reads them out first.
    EXPECT_TRUE(notify.received("STOPPING=1"));
}

TEST(Serve, StopDuringASlowFeedbackFinishesTheRowInHandAndReportsNoNext)
{
    TestDatabase database(Engine::SQLite);
    database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1) VALUES (0, 1, '41'), (0, 1, '42')");
    StandIn standin(R"({"trips":[],"answers":[{"op":"updateTrip","match":{"TripId":"41"},"delay":2},
                                              {"op":"updateTrip","match":{"TripId":"42"},"delay":2}]})");
    TempDir dir;
    Settings s = baseSettings(database);
    // 600 minutes of 100 ms are 60 seconds, which keeps the intake out of the way; only the status
    // feedback runs.
    s.insert({{"xInterval", "600"}, {"xBezet", "1"}, {"xbss", "1"}, {"xbes", "2"}});
    writeSettings(dir.file("s.xml"), s);
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")), {{"ORVANTA_MINUTE_MS", "100"}});
    // The signal has to fall within the two seconds that the first answer is held back, so it goes
    // out as soon as that request is seen.
    ASSERT_TRUE(waitUntil([&] { return count(standin, "updateTrip") == 1; })) << serve.out() << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.out() << serve.err();

    EXPECT_EQ(count(standin, "updateTrip"), 1);
    // Both rows are slow and the checks only count them per state, so the test does not depend on
    // which of the two is reported first.
    const int reported = database.count("VELBOHIS", "PROC_ID = 2");
    const int waiting = database.count("VELBOHIS", "PROC_ID = 1");
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(waiting, 1);
}

TEST(Serve, ASecondStopSignalEndsItAtOnce)
{
    TestDatabase database(Engine::SQLite);
    // The answer has no match, so it holds for any trip: the confirmation hangs for 30 seconds,
    // far longer than this test is ready to wait.
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}],
                        "answers":[{"op":"confirmTrip","delay":30}]})");
    TempDir dir;
    writeSettings(dir.file("s.xml"), baseSettings(database));
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")), {{"ORVANTA_MINUTE_MS", "100"}});
    ASSERT_TRUE(serve.waitForLog("Bevestiging rit: 5\n")) << serve.out() << serve.err();
    serve.signal(SIGINT);
    ASSERT_FALSE(serve.wait(500ms)) << "the first signal waits for the trip in hand";
    serve.signal(SIGINT);
    // 128 plus the signal number, 130 for SIGINT, as a shell reports it. Ending within 5 seconds
    // while the answer takes 30 shows that the call in hand was given up.
    EXPECT_EQ(serve.wait(5s), 128 + SIGINT);
}

TEST(Serve, HangupReadsTheSettingsAgainAndABrokenFileKeepsTheOldOnes)
{
    TestDatabase database(Engine::SQLite);
    StandIn standin(R"({"trips":[]})");
    TempDir dir;
    Settings s = baseSettings(database);
    s["xInterval"] = "600";  // an hour of 100 ms minutes: no run within this test
    writeSettings(dir.file("s.xml"), s);
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")),
                   {{"ORVANTA_MINUTE_MS", "100"}, {"JOURNAL_STREAM", "stdout"}});
    ASSERT_TRUE(serve.waitForLog("Automatische verwerking gestart")) << serve.err();
    // Five minutes in shortened time: an interval that had been read wrongly as a few minutes
    // would show up as a request here.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count(standin, "retrieveTrips"), 0);

    s["xInterval"] = "2";
    writeSettings(dir.file("s.xml"), s);
    serve.signal(SIGHUP);
    // With an interval of 2 a run is due every 0.2 s. Two requests show that the new rhythm has
    // been taken over, where one could be a single run at the reload.
    ASSERT_TRUE(waitUntil([&] { return count(standin, "retrieveTrips") >= 2; }, 10s)) << serve.out();
    EXPECT_TRUE(serve.logged("<6>"));

    orvanta::test::writeFile(dir.file("s.xml"), "<Configuration><FOrvanta>");
    serve.signal(SIGHUP);
    ASSERT_TRUE(serve.waitForLog("Instellingen niet opnieuw gelezen")) << serve.out();
    // Counted after the failed reload has been logged, so any growth comes from runs made with the
    // old settings.
    const int before = count(standin, "retrieveTrips");
    EXPECT_TRUE(waitUntil([&] { return count(standin, "retrieveTrips") > before; }, 10s)) << "the old settings go on";

    // Automatic processing switched off in the file: the intake stops, the service goes on.
    s["AutoIn"] = "0";
    // Replaces the broken file with a whole one. The interval of 2 is still in it, so it is the
    // switch alone that stops the intake.
    writeSettings(dir.file("s.xml"), s);
    serve.signal(SIGHUP);
    ASSERT_TRUE(serve.waitForLog("Automatische verwerking staat uit: er worden geen ritten opgehaald")) << serve.out();
    std::this_thread::sleep_for(300ms);  // a run under way ends
    const int stopped = count(standin, "retrieveTrips");
    // Three intervals of 0.2 s: an intake that was still on would have made itself heard.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(count(standin, "retrieveTrips"), stopped);
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0);

    // The journal sees each line with its priority: only the failed reload is an error.
    Lines errors, reloads;
    // A line is "<3>" or another priority of 3 characters, then "dd-mm-yyyy hh:nn:ss - " of 22, so
    // the text itself starts at 25.
    for (const std::string& line : serve.outLines()) {
        EXPECT_TRUE(line.starts_with("<6>") || line.starts_with("<3>")) << line;
        if (line.starts_with("<3>"))
            errors.push_back(line.substr(25));
        if (line.find("Instellingen opnieuw gelezen uit " + dir.file("s.xml").string()) != std::string::npos)
            reloads.push_back(line);
    }
    // The reload to an interval of 2 and the one that switched the intake off; the broken file in
    // between counts as an error, not as a reload.
    EXPECT_EQ(reloads.size(), 2u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Instellingen niet opnieuw gelezen, de vorige blijven gelden: ")) << errors[0];
}

// An editor that empties the file before writing it, or a file of another
// program: read as it stands it would be the defaults, automatic processing
// off. The settings in force stay, and the reload says why.
TEST(Serve, HangupOnAFileWithoutSettingsKeepsTheOnesInForce)
{
    TestDatabase database(Engine::SQLite);
    StandIn standin(R"({"trips":[]})");
    TempDir dir;
    Settings s = baseSettings(database);
    s["xInterval"] = "2";
    writeSettings(dir.file("s.xml"), s);
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")),
                   {{"ORVANTA_MINUTE_MS", "100"}, {"JOURNAL_STREAM", "stdout"}});
    ASSERT_TRUE(waitUntil([&] { return count(standin, "retrieveTrips") >= 1; }, 10s)) << serve.out();
    int refusals = 0;
    for (const char* text :
         {"", "  \n", "<Instellingen><FOrvanta><AutoIn_Checked>True</AutoIn_Checked></FOrvanta></Instellingen>"}) {
        orvanta::test::writeFile(dir.file("s.xml"), text);
        serve.signal(SIGHUP);
        ++refusals;
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string out = serve.out();
                int seen = 0;
                for (size_t at = 0; (at = out.find("holds no settings", at)) != std::string::npos; ++at)
                    ++seen;
                return seen == refusals;
            },
            10s))
            << serve.out();
        const int before = count(standin, "retrieveTrips");
        EXPECT_TRUE(waitUntil([&] { return count(standin, "retrieveTrips") > before; }, 10s))
            << "the settings in force go on: " << testing::PrintToString(text);
    }
    EXPECT_FALSE(serve.logged("Automatische verwerking staat uit")) << serve.out();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0);
}

// A refused trip request (a wrong login, a blocked account) is kept out of the
// window's log; a service no one watches says it, once per run, as a warning
// in the journal and the day's file.
TEST(Serve, ARefusedFetchIsAWarningOncePerRun)
{
    TestDatabase database(Engine::SQLite);
    // Without "times" the refusal holds for each request, so every run in this test is a refused
    // one.
    StandIn standin(R"({"answers":[{"op":"retrieveTrips","result":{"Code":101}}]})");
    TempDir dir;
    Settings s = baseSettings(database);
    s["xInterval"] = "2";
    writeSettings(dir.file("s.xml"), s);
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")),
                   {{"ORVANTA_MINUTE_MS", "100"}, {"JOURNAL_STREAM", "stdout"}});
    ASSERT_TRUE(waitUntil([&] { return count(standin, "retrieveTrips") >= 2; })) << serve.out() << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.err();

    const std::string said = "Ritten ophalen geweigerd: de service gaf antwoordcode 101";
    int warnings = 0;
    for (const std::string& line : serve.outLines()) {
        if (line.find(said) != std::string::npos) {
            EXPECT_TRUE(line.starts_with("<4>")) << line;
            ++warnings;
        }
    }
    // Compared after the exit, when both numbers stand still. Equal counts mean one warning for
    // each request: none left out and none said twice.
    EXPECT_EQ(warnings, count(standin, "retrieveTrips")) << serve.out();
    const std::string day = orvanta::test::readFile(serve.dir.path() / "orvanta" / "log"
                                                    / orvanta::shell::linkName(dir.file("s.xml"))
                                                    / ("orvanta-" + orvanta::test::localToday() + ".log"));
    EXPECT_NE(day.find(said), std::string::npos) << day;
}

TEST(Serve, AFetchFailureIsAnErrorLineAndTheNextTickRuns)
{
    TestDatabase database(Engine::SQLite);
    // "times":1 makes only the first request fail; the next tick gets the trip.
    StandIn standin(R"({"answers":[{"op":"retrieveTrips","status":503,"reason":"Service Unavailable","times":1}],
                        "trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    TempDir dir;
    writeSettings(dir.file("s.xml"), baseSettings(database));
    NotifySocket notify(dir.file("notify"));
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")), {{"ORVANTA_MINUTE_MS", "100"},
                                                              {"JOURNAL_STREAM", "stdout"},
                                                              {"NOTIFY_SOCKET", notify.path().string()},
                                                              {"WATCHDOG_USEC", "200000"}});
    ASSERT_TRUE(serve.waitForLog("Bevestiging rit: 5 verwerkt")) << serve.out() << serve.err();
    // The status line and the keep-alive come apart from the log, so both are waited for before
    // the stop cuts them off.
    ASSERT_TRUE(waitUntil([&] { return notify.received("STATUS=") && notify.received("WATCHDOG=1"); }));
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0);

    const std::string failure = "Service Unavailable (503) - '" + standin.endpoint() + "'";
    const Lines lines = serve.outLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 3) + lines[1].substr(25), "<3>" + failure);
    EXPECT_EQ(lines[2].substr(0, 3) + lines[2].substr(25), "<6>Ritopdracht ontvangen met nummer 5");

    // READY first; a status line after each run: the failure, then the booking.
    const Lines& msgs = notify.messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front(), "READY=1");
    Lines statuses;
    for (const std::string& m : msgs)
        if (m.starts_with("STATUS="))
            statuses.push_back(m.substr(7 + 22));  // without "dd-mm-yyyy hh:nn:ss - "
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Ritten ophalen: fout: " + failure);
    EXPECT_EQ(statuses[1], "Ritten ophalen: 1 geboekt, 0 geannuleerd");
    EXPECT_TRUE(notify.received("STOPPING=1"));
}

// A job waiting on a slow service does not starve the watchdog: the answer
// is held back for two and a half watchdog intervals (well under the stall
// limit), and the keep-alives go on at their pace all through it.
TEST(Serve, TheWatchdogHearsFromItAllThroughASlowCall)
{
    TestDatabase database(Engine::SQLite);
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}],
                        "answers":[{"op":"retrieveTrips","delay":5,"times":1}]})");
    TempDir dir;
    writeSettings(dir.file("s.xml"), baseSettings(database));
    // The watchdog is for whoever WATCHDOG_PID names; one meant for this test
    // runner must not reach the child.
    unsetenv("WATCHDOG_PID");
    NotifySocket notify(dir.file("notify"));
    // The answer is held back for 5 seconds, two and a half times this interval. A serve that sent
    // keep-alives only between its jobs would leave a gap of that length.
    constexpr auto interval = 2s;
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")),
                   {{"ORVANTA_MINUTE_MS", "100"},
                    {"NOTIFY_SOCKET", notify.path().string()},
                    {"WATCHDOG_USEC", std::to_string(std::chrono::microseconds(interval).count())}});
    ASSERT_TRUE(serve.waitForLog("Bevestiging rit: 5 verwerkt", 30s)) << serve.out() << serve.err();
    // Taken before the stop: the stretch that is judged ends here, so what the shutdown does to
    // the keep-alives has no part in it.
    const auto slowCallDone = std::chrono::steady_clock::now();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.out() << serve.err();

    const auto ready = notify.arrivals("READY=1");
    ASSERT_EQ(ready.size(), 1u);
    // Makes sure that the whole delay lay between READY and the end of the stretch; without it the
    // check below could pass on a call that was not slow at all.
    ASSERT_GE(slowCallDone - ready.front(), 5s);
    std::vector<NotifySocket::Time> keepAlives = notify.arrivals("WATCHDOG=1");
    // READY and the end of the call are added as bounds, so silence before the first keep-alive or
    // after the last one counts too. With keep-alives at 1, 2, 3 and 4 s between 0 and 5.2 s, the
    // longest gap is the last, 1.2 s.
    keepAlives.insert(keepAlives.begin(), ready.front());
    keepAlives.push_back(slowCallDone);
    // Keep-alives sent between slowCallDone and the exit are later than the bound just added at
    // the back; sorting puts it in its place, so that no gap comes out negative.
    std::sort(keepAlives.begin(), keepAlives.end());
    auto longest = std::chrono::steady_clock::duration::zero();
    for (size_t i = 1; i < keepAlives.size(); ++i)
        longest = std::max(longest, keepAlives[i] - keepAlives[i - 1]);
    EXPECT_LT(longest, interval) << "silent for "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                                 << " ms; keep-alives: " << keepAlives.size() - 2;
}

// The passwords a run sends, the key they open under living in the test's own
// folder: for the test, the service it starts and set-password alike. No
// Secret Service.
class ServePasswords : public ::testing::Test {
protected:
    // Changes the environment of the test process itself, so that code called directly and
    // programs started from here see the same folder. What was there before is noted first for
    // TearDown.
    void SetUp() override
    {
        for (const char* name : {"XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
            if (const char* v = std::getenv(name))
                saved_[name] = v;
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override
    {
        // A variable that was not set has no entry in saved_ and is removed again; one that was
        // set to an empty text does have an entry and gets that back.
        for (const char* name : {"XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
            saved_.count(name) ? setenv(name, saved_[name].c_str(), 1) : unsetenv(name);
    }

    // Where the key is kept once there is one. The fixture does not make it, so a test can take
    // its existence as proof that something needed a key.
    std::filesystem::path keyFile() const { return dir.file("config") / "orvanta" / "password.key"; }

    // The settings file as another user's or machine's window wrote it: its
    // passwords protected under a key this user does not have.
    static void writeSettingsFromElsewhere(const std::filesystem::path& file, const Settings& values)
    {
        orvanta::config::PasswordProtector::Key elsewhere;
        elsewhere.fill(9);
        const orvanta::config::PasswordProtector protector(elsewhere);
        // Without the old file nothing of it can carry over: the load below finds no earlier
        // settings, and what is written comes from `values` under the foreign key.
        std::filesystem::remove(file);
        orvanta::config::SettingsMap m;
        for (const auto& [name, value] : values)
            m.set(name, value);
        orvanta::config::SettingsStore store(file, protector);
        orvanta::config::SettingsMap before;
        store.load(before);
        store.capture(m);
        // A failed ASSERT leaves this function only, not the test that called it, and it needs a
        // function that returns void.
        ASSERT_TRUE(store.writeBack());
    }

    // The login and password of each retrieveTrips, in order.
    static std::vector<std::pair<std::string, std::string>> logins(const StandIn& s)
    {
        // For "login" in "<login>klant</login>", b is 0 and from is 0 + 5 + 2 = 7, the 2 being the
        // angle brackets; the closing tag is at 12, which leaves the 5 characters "klant". The
        // text is taken as it stands in the XML, without decoding entities.
        const auto element = [](const std::string& body, const std::string& name) {
            const size_t b = body.find("<" + name + ">");
            if (b == std::string::npos)
                return std::string();  // <name/>: empty
            const size_t from = b + name.size() + 2;
            return body.substr(from, body.find("</" + name + ">", from) - from);
        };
        std::vector<std::pair<std::string, std::string>> sent;
        for (const auto& r : s.requests())
            if (r.op == "retrieveTrips")
                sent.emplace_back(element(r.body, "login"), element(r.body, "passwd"));
        return sent;
    }

    TempDir dir;

private:
    // Holds only those variables that were set when the test began.
    std::map<std::string, std::string> saved_;
};

TEST_F(ServePasswords, AfterSetPasswordAReloadSendsTheNewPassword)
{
    TestDatabase database(Engine::SQLite);
    StandIn standin(R"({"trips":[]})");
    Settings s = baseSettings(database);
    s.insert({{"xInterval", "2"}, {"SoapInlognaam", "klant"}, {"SoapWachtwoord", "van-elders"}});
    const auto file = dir.file("s.xml");
    writeSettingsFromElsewhere(file, s);
    ServeRun serve(endpointArgs(standin, file), {{"ORVANTA_MINUTE_MS", "100"}});
    ASSERT_TRUE(waitUntil([&] { return !logins(standin).empty(); }, 10s)) << serve.out() << serve.err();
    EXPECT_EQ(logins(standin).front(), std::make_pair(std::string("klant"), std::string()))
        << "a password that does not open loads empty";
    ASSERT_FALSE(std::filesystem::exists(keyFile())) << "nothing opened, nothing protected: no key made";

    // The new password goes in through standard input, so it is not on the command line. The line
    // break ends the input and is not part of the password, as the comparison below shows.
    const auto set = orvanta::test::runTool({"set-password", file.string(), "SoapWachtwoord"}, "nieuw-geheim\n");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_TRUE(std::filesystem::exists(keyFile()));
    serve.signal(SIGHUP);
    ASSERT_TRUE(serve.waitForLog("Instellingen opnieuw gelezen uit")) << serve.out() << serve.err();
    // Looks for login and password together, at least twice, so the new password must hold for
    // more than the first run after the reload.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto sent = logins(standin);
            return std::count(sent.begin(), sent.end(),
                              std::make_pair(std::string("klant"), std::string("nieuw-geheim")))
                >= 2;
        },
        10s))
        << "the key set-password made is found at the reload";
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.err();

    // Once sent, the new password stays.
    const auto sent = logins(standin);
    // Runs from before the reload may have gone out with the empty password, more than one of
    // them. The check therefore starts at the first password that is not empty, and from there on
    // an empty one counts as a failure.
    const auto first = std::find_if(sent.begin(), sent.end(), [](const auto& l) { return l.second != ""; });
    for (auto it = first; it != sent.end(); ++it)
        EXPECT_EQ(it->second, "nieuw-geheim");
}

TEST_F(ServePasswords, AReloadWhosePasswordDoesNotOpenKeepsTheWorkingOne)
{
    TestDatabase database(Engine::SQLite);
    StandIn standin(R"({"trips":[]})");
    Settings s = baseSettings(database);
    s.insert({{"xInterval", "2"}, {"SoapInlognaam", "klant"}, {"SoapWachtwoord", "werkend"}});
    const auto file = dir.file("s.xml");
    writeSettings(file, s);
    ServeRun serve(endpointArgs(standin, file), {{"ORVANTA_MINUTE_MS", "100"}, {"JOURNAL_STREAM", "stdout"}});
    ASSERT_TRUE(waitUntil([&] { return !logins(standin).empty(); }, 10s)) << serve.out() << serve.err();
    // The starting point for the rest: this password opens under the user's own key, so there is a
    // working one to fall back on.
    ASSERT_EQ(logins(standin).front(), std::make_pair(std::string("klant"), std::string("werkend")));

    // A file from another machine: another login, a password under a key this user does not have.
    s["SoapInlognaam"] = "klant-2";
    // The login changes along with the password, so that requests made after the reload can be
    // told from earlier ones although the password in them should be the same.
    s["SoapWachtwoord"] = "van-elders";
    writeSettingsFromElsewhere(file, s);
    serve.signal(SIGHUP);
    ASSERT_TRUE(serve.waitForLog("Instellingen opnieuw gelezen uit")) << serve.out() << serve.err();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto sent = logins(standin);
            return std::count_if(sent.begin(), sent.end(), [](const auto& l) { return l.first == "klant-2"; }) >= 2;
        },
        10s))
        << "the file's other settings take effect";
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.err();

    // Goes over the requests of both logins: the old password has to go with "klant" before the
    // reload and with "klant-2" after it.
    for (const auto& [login, password] : logins(standin))
        EXPECT_EQ(password, "werkend") << login;
    Lines errors;
    for (const std::string& line : serve.outLines())
        if (line.starts_with("<3>"))
            errors.push_back(line.substr(25));
    // Exactly one error for the one reload, not one for each run that goes on with the kept
    // password.
    EXPECT_EQ(errors, Lines{"Paswoord SoapWachtwoord kon niet worden ontsleuteld; het vorige blijft gelden"})
        << serve.out();
    EXPECT_FALSE(serve.logged("leeg gelaten")) << "the password was not left empty";
}

// Nothing to serve: said on standard error, exit code 2, no log line.
struct NothingToDo {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    const char* file;  // the settings file's contents; null: no file
    // Arguments that go after --settings and its file.
    std::vector<std::string> extra;
    const char* says;
};

// Runs the one test below for each row of the table; the row holds all that differs between the
// cases.
class ServeRefuses : public ::testing::TestWithParam<NothingToDo> {};

TEST_P(ServeRefuses, WithExitTwo)
{
    TempDir dir;
    const auto file = dir.file("s.xml");
    // With null nothing is written, so the path passed to --settings does not exist.
    if (GetParam().file)
        orvanta::test::writeFile(file, GetParam().file);
    std::vector<std::string> args = {"--settings", file.string()};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    ServeRun serve(args, {});
    // The service has to end by itself here: no signal is sent to it.
    EXPECT_EQ(serve.wait(), 2);
    EXPECT_NE(serve.err().find(GetParam().says), std::string::npos) << serve.err();
    // Standard output carries the log lines, so a refusal must leave it empty and speak on
    // standard error alone.
    EXPECT_EQ(serve.out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServeRefuses,
    ::testing::Values(
        NothingToDo{"AutoInOff",
                    "<Configuration><FOrvanta><AutoIn_Checked>FALSE</AutoIn_Checked></FOrvanta></Configuration>",
                    {},
                    "AutoIn is off in "},
        NothingToDo{"NoFile", nullptr, {}, "settings file not found: "},
        NothingToDo{"NotXml", "<Configuration>", {}, ""},
        NothingToDo{"UnknownArgument", "<Configuration/>", {"AutoIn=TRUE"}, "unknown argument: AutoIn=TRUE"},
        // A unit's serve options naming another settings file: one file or the other would be
        // silently left, so the unit does not start (its trial and check refuse the same).
        NothingToDo{
            "SettingsTwice", "<Configuration/>", {"--settings", "/etc/orvanta/x.xml"}, "--settings given twice"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
