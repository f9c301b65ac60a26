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

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "tests/support/standin.h"
#include "tests/support/test_databases.h"

using namespace std::chrono_literals;
using orvanta::test::Engine;
using orvanta::test::StandIn;
using orvanta::test::TempDir;
using orvanta::test::TestDatabase;
using Lines = std::vector<std::string>;
using Settings = std::map<std::string, std::string>;

namespace {

// Polls done every 20 ms on the calling thread. done runs at least once, and once more after the
// last sleep, so a condition met during that sleep still gives true. It may have side effects:
// ServeRun::wait reaps the child inside it.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s)
{
    // steady_clock, so that setting the system time during a test neither shortens nor stretches
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The settings file as the window writes it, passwords protected for this user.
void writeSettings(const std::filesystem::path& file, const Settings& values)
{
    // Starts from no file, so nothing of an earlier version survives: the hangup test overwrites
    // broken XML this way, and the load below never meets the broken text.
    std::filesystem::remove(file);
    orvanta::config::SettingsMap m;
    for (const auto& [name, value] : values)
        m.set(name, value);
    const auto protector = orvanta::config::PasswordProtector::forCurrentUser();
    orvanta::config::SettingsStore store(file, protector);
    orvanta::config::SettingsMap before;
    store.load(before);  // only a loaded store captures
    store.capture(m);
    // ASSERT_TRUE needs a function that returns void. On failure it leaves this helper only, with
    // the failure recorded against the test that called it.
    ASSERT_TRUE(store.writeBack());
}

// A datagram socket bound where NOTIFY_SOCKET points: what sd_notify sends.
class NotifySocket {
public:
    // Binds in the constructor, so the object has to exist before the ServeRun that gets its path
    // in NOTIFY_SOCKET; a datagram sent to a path nobody has bound is lost to the test.
    explicit NotifySocket(const std::filesystem::path& path) : path_(path)
    {
        // Close-on-exec keeps the receiving end out of the serve child, which is forked while this
        // socket is open.
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot bind the notify socket");
    }
    ~NotifySocket() { close(fd_); }
    const std::filesystem::path& path() const { return path_; }

    // Every message received so far, in order.
    const Lines& messages()
    {
        // Each recv takes one whole datagram, so a message is never split over two entries; one
        // longer than 4096 bytes would be cut to that length.
        char buf[4096];
        pollfd p{fd_, POLLIN, 0};
        // A timeout of 0 makes poll return at once: this drains what is queued and never waits. A
        // test that needs a message still to come wraps the call in waitUntil.
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            // Messages are added to those of earlier calls, because recv takes them off the socket
            // for good. The returned reference therefore shows more entries after a later call to
            // messages or received.
            messages_.emplace_back(buf, size_t(n));
        }
        return messages_;
    }
    // Looks at everything since the bind, not just what is new, so a true answer stays true. The
    // prefix match lets "STATUS=" find a status line whatever its text.
    bool received(const std::string& prefix)
    {
        for (const auto& m : messages())
            if (m.starts_with(prefix))
                return true;
        return false;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    Lines messages_;
};

// One `orvanta-tool serve` child with its own environment and output files.
class ServeRun {
public:
    // Forks and executes the real binary, with its output going to files in dir that the test can
    // read while the child runs. It returns without waiting for the child to start, so a test
    // first waits for a log line, a request or a database change.
    ServeRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    {
        // The daily log file goes to this test's folder.
        std::map<std::string, std::string> all = {{"XDG_STATE_HOME", dir.path().string()},
                                                  {"ASAN_OPTIONS", "detect_leaks=0"}};
        // The test's own values come last and so win over the two defaults above.
        for (const auto& [k, v] : env)
            all[k] = v;
        pid_ = fork();
        if (pid_ == 0) {
            // A test run that is itself started by systemd has these variables set. They are
            // cleared before the test's values go in, so the child sees a journal, socket or
            // watchdog only when the test asks for one.
            unsetenv("JOURNAL_STREAM");
            unsetenv("NOTIFY_SOCKET");
            unsetenv("WATCHDOG_USEC");
            unsetenv("LOGS_DIRECTORY");
            for (const auto& [k, v] : all)
                setenv(k.c_str(), v.c_str(), 1);
            const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // "stdout": as systemd says it, the device and inode of the stream it connected.
            struct stat st {};
            // The loop above has already set the literal "stdout"; it is replaced here because the
            // device and inode are known only once the child has opened its output file. A test
            // that gives no JOURNAL_STREAM leaves it unset and gets lines without a priority
            // prefix.
            if (all.count("JOURNAL_STREAM") && all["JOURNAL_STREAM"] == "stdout" && fstat(out, &st) == 0)
                setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> argv = {ORVANTA_TOOL_PATH, "serve"};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char*> p;
            // The pointers are taken only once argv is complete, as a growing vector could move
            // its strings and leave them dangling. execv needs the null pointer at the end.
            for (auto& a : argv)
                p.push_back(a.data());
            p.push_back(nullptr);
            execv(p[0], p.data());
            // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
            // copied from the test process; the test sees exit code 127, which no expectation here
            // accepts.
            _exit(127);
        }
    }
    ~ServeRun()
    {
        // Only a child that wait has not reaped is left to kill, for instance after a failed
        // ASSERT. The blocking waitpid leaves no zombie, and the child is gone before dir is
        // destroyed.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // For use before wait has returned a code: after that pid_ is -1, which kill takes to mean
    // every process it may signal.
    void signal(int sig) { kill(pid_, sig); }
    // The exit code, 128 + the signal that ended it, or nothing when it runs on past the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = 20s)
    {
        std::optional<int> code;
        waitUntil([&] {
            int status = 0;
            // WNOHANG gives 0 while the child still runs, so the timeout stays with waitUntil. On
            // a timeout nothing is reaped and the child can be signalled and waited for again.
            if (waitpid(pid_, &status, WNOHANG) != pid_)
                return false;
            // The child is reaped and its number may be used again by the system, so the
            // destructor must no longer signal it.
            pid_ = -1;
            // SIGINT is 2, so a child ended by it gives 130. An empty result equals no number, so
            // comparing with 0 also fails when the child is still running.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }, timeout);
        return code;
    }

    // Read from the file again at each call, so a test can follow a running child and still read
    // everything after it has ended.
    std::string out() const { return orvanta::test::readFile(dir.file("out")); }
    std::string err() const { return orvanta::test::readFile(dir.file("err")); }
    Lines outLines() const
    {
        Lines lines;
        std::istringstream in(out());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The messages, without the journal prefix and the time stamp.
    Lines messages() const
    {
        Lines m;
        for (std::string line : outLines()) {
            // A priority prefix such as "<6>" is three characters. The stamp "dd-mm-yyyy hh:nn:ss
            // - " is 10 + 1 + 8 + 3 = 22, which is why tests that keep the prefix cut a raw line
            // at 25.
            if (line.starts_with("<"))
                line = line.substr(3);
            m.push_back(line.size() > 22 ? line.substr(22) : line);
        }
        return m;
    }
    bool logged(const std::string& part) const { return out().find(part) != std::string::npos; }
    bool waitForLog(const std::string& part, std::chrono::milliseconds timeout = 20s) const
    {
        // Searches the whole output each time, so a line written before this call counts too. To
        // wait for a second occurrence of the same text, something else has to be counted.
        return waitUntil([&] { return logged(part); }, timeout);
    }

    // The constructor uses it for the output files and as XDG_STATE_HOME, so it has to be
    // initialised before the constructor's body runs. Public because the booking test reads the
    // daily log file from it.
    TempDir dir;

private:
    pid_t pid_ = -1;
};

int count(const StandIn& s, const std::string& op)
{
    int n = 0;
    for (const auto& r : s.requests())
        n += r.op == op;
    return n;
}

Lines confirmedTrips(const StandIn& s)
{
    Lines ids;
    for (const auto& r : s.requests())
        if (r.op == "confirmTrip") {
            // "<tripId>" is eight characters, so b is where the number starts and the next '<'
            // ends it: "<tripId>7001</tripId>" gives "7001".
            const size_t b = r.body.find("<tripId>") + 8;
            ids.push_back(r.body.substr(b, r.body.find('<', b) - b));
        }
    return ids;
}

std::string today()
{
    // Local time, to match the day in the name of the log file.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return day;
}

std::vector<std::string> endpointArgs(const StandIn& s, const std::filesystem::path& settings)
{
    // The path is joined at compile time, so ORVANTA_TEST_PKI_DIR has to be a string literal.
    return {"--settings", settings.string(), "--endpoint", s.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"};
}

Settings baseSettings(const TestDatabase& db)
{
    // Sets no xInterval and no feedback ticks. Tests that depend on those add them, with insert
    // for names not in here; insert would leave an existing value as it is.
    return {{"Koppelingsmethode", "1"}, {"P_SQLSERVER", db.dsn()}, {"P_INLOGNAAM", db.user()},
            {"P_PASWOORD", db.password()}, {"AutoIn", "1"}, {"AutoBevestigen", "1"}};
}

class ServeOnEngine : public ::testing::TestWithParam<Engine> {};

// Follows three rows of VELBOHIS from PROC_ID 1. The status feedback takes a row from xbss to xbes
// (1 to 2) and the invoice feedback from xfss to xfes (2 to 3), so 6901 and 6903 end at 3, while
// 6902, without an invoice number, stays at 2.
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
    s.insert({{"xInterval", "3"}, {"xBezet", "1"}, {"xbss", "1"}, {"xbes", "2"}, {"xFactuur", "1"}, {"xfss", "2"},
              {"xfes", "3"}});
    writeSettings(dir.file("MorlekOrvanta.xml"), s);

    // A minute of 100 ms: intake every 0.3 s, status feedback at 1 s, invoice feedback at 1.5 s
    // (a feedback tick that comes while an intake runs is skipped, as in the window).
    ServeRun serve(endpointArgs(standin, dir.file("MorlekOrvanta.xml")), {{"ORVANTA_MINUTE_MS", "100"}});
    // The invoices are the last step of the chain, so two rows at 3 mean that the status reports
    // have been made as well. Waiting on the database rather than for a fixed time keeps a slow
    // machine from failing the test.
    ASSERT_TRUE(waitUntil([&] { return database.count("VELBOHIS", "PROC_ID = 3") == 2; }))
        << serve.out() << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.err();

    EXPECT_EQ(database.count("VELBORIT"), 3);
    EXPECT_EQ(database.count("VELBOHIS", "PROC_ID = 2 AND EXTERN_1 = '6902'"), 1);
    Lines confirmed = confirmedTrips(standin);
    // Has to come before the resize, which would fill a shorter list with empty strings. The
    // intake runs every 0.3 s and may confirm more by the time of the stop, so only the first five
    // are compared.
    ASSERT_GE(confirmed.size(), 5u);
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
    // Compares the whole list, so it also fails when a later tick reports a row for the second
    // time.
    EXPECT_EQ(updates, (Lines{"status", "status", "status", "invoice", "invoice"}));

    const Lines m = serve.messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m.front(), "Automatische verwerking gestart met " + dir.file("MorlekOrvanta.xml").string());
    EXPECT_EQ(m.back(), "Stopverzoek ontvangen");
    EXPECT_TRUE(serve.logged(" - Bevestiging rit: 7005 verwerkt\n"));
    EXPECT_FALSE(serve.logged("<6>")) << "no journal prefixes outside systemd";

    // Every line is in the day's log file too.
    EXPECT_EQ(orvanta::test::readFile(serve.dir.path() / "orvanta" / "log" / ("orvanta-" + today() + ".log")),
              serve.out());
}

// Runs the test once for each engine, with the engine's name as the suffix. googletest accepts
// only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Engines, ServeOnEngine, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(orvanta::test::engineName(info.param)); });

// The stop must let trip 5 be confirmed and logged, and then neither start trip 6 nor fetch again.
// The exit code is 0, as for a stop at rest.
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
    // The newline matters: this is the line written before the answer comes, while "Bevestiging
    // rit: 5 verwerkt" follows after it. Without the newline the later line would match too.
    ASSERT_TRUE(serve.waitForLog("Bevestiging rit: 5\n")) << serve.out() << serve.err();
    std::this_thread::sleep_for(300ms);  // the confirmation is on its way
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.out() << serve.err();

    EXPECT_EQ(database.count("VELBORIT", "EXTERN_1 = '5'"), 1);
    EXPECT_EQ(database.count("VELBORIT", "EXTERN_1 = '6'"), 0);
    EXPECT_EQ(confirmedTrips(standin), Lines{"5"});
    EXPECT_EQ(count(standin, "retrieveTrips"), 1);
    const Lines m = serve.messages();
    ASSERT_GE(m.size(), 2u);
    // The order is the point: the trip in hand is finished first, and the stop is the last line
    // logged.
    EXPECT_EQ(m[m.size() - 2], "Bevestiging rit: 5 verwerkt");
    EXPECT_EQ(m.back(), "Stopverzoek ontvangen");
    EXPECT_TRUE(notify.received("STOPPING=1"));
}

TEST(Serve, StopDuringASlowFeedbackFinishesTheRowInHandAndReportsNoNext)
{
    TestDatabase database(Engine::SQLite);
    database.exec("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1) VALUES (0, 1, '41'), (0, 1, '42')");
    // Both answers are slow, so the test holds whichever row is reported first. For the same
    // reason the checks at the end count rows by PROC_ID and do not name one.
    StandIn standin(R"({"trips":[],"answers":[{"op":"updateTrip","match":{"TripId":"41"},"delay":2},
                                              {"op":"updateTrip","match":{"TripId":"42"},"delay":2}]})");
    TempDir dir;
    Settings s = baseSettings(database);
    // 600 minutes of 100 ms is 60 s, so no intake comes between; the feedback tick, with xBezet 1,
    // comes after about a second.
    s.insert({{"xInterval", "600"}, {"xBezet", "1"}, {"xbss", "1"}, {"xbes", "2"}});
    writeSettings(dir.file("s.xml"), s);
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")), {{"ORVANTA_MINUTE_MS", "100"}});
    // The second request cannot come until the two seconds of the first answer are over, so
    // polling every 20 ms does not miss the moment when the count is exactly 1.
    ASSERT_TRUE(waitUntil([&] { return count(standin, "updateTrip") == 1; })) << serve.out() << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0) << serve.out() << serve.err();

    EXPECT_EQ(count(standin, "updateTrip"), 1);
    const int reported = database.count("VELBOHIS", "PROC_ID = 2");
    const int waiting = database.count("VELBOHIS", "PROC_ID = 1");
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(waiting, 1);
}

TEST(Serve, ASecondStopSignalEndsItAtOnce)
{
    TestDatabase database(Engine::SQLite);
    // No match, so the delay holds for any confirmTrip. At 30 s it is longer than the waits after
    // the signals together, so an end within them cannot come from the answer.
    StandIn standin(R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}],
                        "answers":[{"op":"confirmTrip","delay":30}]})");
    TempDir dir;
    writeSettings(dir.file("s.xml"), baseSettings(database));
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")), {{"ORVANTA_MINUTE_MS", "100"}});
    ASSERT_TRUE(serve.waitForLog("Bevestiging rit: 5\n")) << serve.out() << serve.err();
    serve.signal(SIGINT);
    // An empty result means still running. The child is not reaped, so the second signal below
    // reaches the same process.
    ASSERT_FALSE(serve.wait(500ms)) << "the first signal waits for the trip in hand";
    serve.signal(SIGINT);
    // 128 + 2 = 130, well before the delayed answer is due.
    EXPECT_EQ(serve.wait(5s), 128 + SIGINT);
}

// One child goes through three reloads: a shorter interval, a broken file, and AutoIn off. Each
// step is seen in the number of retrieveTrips requests, so the order of the steps matters.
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
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count(standin, "retrieveTrips"), 0);

    s["xInterval"] = "2";
    writeSettings(dir.file("s.xml"), s);
    serve.signal(SIGHUP);
    // At the new interval of 0.2 s two fetches come quickly; at the old one of 60 s not even one
    // would fall within these 10 s.
    ASSERT_TRUE(waitUntil([&] { return count(standin, "retrieveTrips") >= 2; }, 10s)) << serve.out();
    EXPECT_TRUE(serve.logged("<6>" ));

    orvanta::test::writeFile(dir.file("s.xml"), "<Configuration><FOrvanta>");
    serve.signal(SIGHUP);
    ASSERT_TRUE(serve.waitForLog("Instellingen niet opnieuw gelezen")) << serve.out();
    // Counted after the failed reload has been logged, so any further fetch shows that the
    // interval of 0.2 s is still in force.
    const int before = count(standin, "retrieveTrips");
    EXPECT_TRUE(waitUntil([&] { return count(standin, "retrieveTrips") > before; }, 10s))
        << "the old settings go on";

    // Automatic processing switched off in the file: the intake stops, the service goes on.
    s["AutoIn"] = "0";
    writeSettings(dir.file("s.xml"), s);
    serve.signal(SIGHUP);
    ASSERT_TRUE(serve.waitForLog("Automatische verwerking staat uit: er worden geen ritten opgehaald")) << serve.out();
    std::this_thread::sleep_for(300ms);  // a run under way ends
    // Taken after the pause, so that a fetch under way at the reload is included. The 600 ms that
    // follow would hold three intervals of 0.2 s.
    const int stopped = count(standin, "retrieveTrips");
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(count(standin, "retrieveTrips"), stopped);
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0);

    // The journal sees each line with its priority: only the failed reload is an error.
    Lines errors, reloads;
    for (const std::string& line : serve.outLines()) {
        EXPECT_TRUE(line.starts_with("<6>") || line.starts_with("<3>")) << line;
        // Three characters of prefix and 22 of time stamp are cut off, leaving the message itself.
        if (line.starts_with("<3>"))
            errors.push_back(line.substr(25));
        if (line.find("Instellingen opnieuw gelezen uit " + dir.file("s.xml").string()) != std::string::npos)
            reloads.push_back(line);
    }
    // Two good files out of three hangups. The broken one logs "Instellingen niet opnieuw
    // gelezen", which the text searched for above does not match.
    EXPECT_EQ(reloads.size(), 2u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Instellingen niet opnieuw gelezen, de vorige blijven gelden: ")) << errors[0];
}

TEST(Serve, AFetchFailureIsAnErrorLineAndTheNextTickRuns)
{
    TestDatabase database(Engine::SQLite);
    // The 503 is given once; the next tick gets the trip. A booking therefore proves that the
    // failure did not end the service.
    StandIn standin(R"({"answers":[{"op":"retrieveTrips","status":503,"reason":"Service Unavailable","times":1}],
                        "trips":[{"TripId":5,"StatusCode":0,"DateTime":"2009-12-04T14:30:00"}]})");
    TempDir dir;
    writeSettings(dir.file("s.xml"), baseSettings(database));
    NotifySocket notify(dir.file("notify"));
    // WATCHDOG_USEC is in microseconds of real time, so 200000 is 0.2 s; ORVANTA_MINUTE_MS is a
    // separate setting.
    ServeRun serve(endpointArgs(standin, dir.file("s.xml")),
                   {{"ORVANTA_MINUTE_MS", "100"}, {"JOURNAL_STREAM", "stdout"},
                    {"NOTIFY_SOCKET", notify.path().string()}, {"WATCHDOG_USEC", "200000"}});
    ASSERT_TRUE(serve.waitForLog("Bevestiging rit: 5 verwerkt")) << serve.out() << serve.err();
    // Polled because the messages come over a socket of their own and may arrive later than the
    // log line waited for above.
    ASSERT_TRUE(waitUntil([&] { return notify.received("STATUS=") && notify.received("WATCHDOG=1"); }));
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 0);

    const std::string failure = "Service Unavailable (503) - '" + standin.endpoint() + "'";
    const Lines lines = serve.outLines();
    ASSERT_GE(lines.size(), 2u);
    // lines[0] is the start message. The stamp is cut out but the prefix kept, since the priority
    // is part of what is checked; messages() would drop both.
    EXPECT_EQ(lines[1].substr(0, 3) + lines[1].substr(25), "<3>" + failure);
    EXPECT_EQ(lines[2].substr(0, 3) + lines[2].substr(25), "<6>Ritopdracht ontvangen met nummer 5");

    // READY first; a status line after each run: the failure, then the booking.
    const Lines& msgs = notify.messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front(), "READY=1");
    Lines statuses;
    // Skips READY, WATCHDOG and the like, which come in between. "STATUS=" is 7 characters and the
    // stamp 22, so the text starts at 29.
    for (const std::string& m : msgs)
        if (m.starts_with("STATUS="))
            statuses.push_back(m.substr(7 + 22));  // without "dd-mm-yyyy hh:nn:ss - "
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Ritten ophalen: fout: " + failure);
    EXPECT_EQ(statuses[1], "Ritten ophalen: 1 geboekt, 0 geannuleerd");
    EXPECT_TRUE(notify.received("STOPPING=1"));
}

// Nothing to serve: said on standard error, exit code 2, no log line.
struct NothingToDo {
    const char* name;
    // With null the path is still passed to --settings, but nothing is written there.
    const char* file;  // the settings file's contents; null: no file
    // Added after --settings and its path, as the last arguments of the command line.
    std::vector<std::string> extra;
    const char* says;
};

class ServeRefuses : public ::testing::TestWithParam<NothingToDo> {};

TEST_P(ServeRefuses, WithExitTwo)
{
    TempDir dir;
    const auto file = dir.file("s.xml");
    if (GetParam().file)
        orvanta::test::writeFile(file, GetParam().file);
    std::vector<std::string> args = {"--settings", file.string()};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    ServeRun serve(args, {});
    EXPECT_EQ(serve.wait(), 2);
    EXPECT_NE(serve.err().find(GetParam().says), std::string::npos) << serve.err();
    // Standard output carries the log lines in the other tests, so it has to be empty here: the
    // refusal comes before the start message.
    EXPECT_EQ(serve.out(), "");
}

// Each name becomes the suffix of a test name, so a new row needs its own, of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Table, ServeRefuses, ::testing::Values(
    NothingToDo{"AutoInOff", "<Configuration><FOrvanta><AutoIn_Checked>FALSE</AutoIn_Checked></FOrvanta></Configuration>",
                {}, "AutoIn is off in "},
    NothingToDo{"NoFile", nullptr, {}, "settings file not found: "},
    NothingToDo{"NotXml", "<Configuration>", {}, ""},
    NothingToDo{"UnknownArgument", "<Configuration/>", {"AutoIn=TRUE"}, "unknown argument: AutoIn=TRUE"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
