// `orvanta-tool status` as a monitor calls it: the real binary reading the
// health state a link kept, answering with the monitoring-plugin exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "eventlog/log_line.h"
#include "shell/health_state.h"
#include "shell/job_outcome.h"
#include "shell/link_files.h"
#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace std::chrono_literals;
using orvanta::schedule::Job;
using orvanta::shell::HealthState;
using orvanta::shell::JobOutcome;
using orvanta::test::runTool;
using orvanta::test::TempDir;
using Clock = std::chrono::system_clock;

namespace {

// A job that ended `ago` before now. An empty error makes it a success and any other text a
// failure. The counts of 2 and 3 are filled in whatever the job, as no check here looks at them.
JobOutcome run(Job job, Clock::duration ago, const std::string& error = {})
{
    JobOutcome o;
    o.job = job;
    o.ran = true;
    // Start and end are the same moment, so the age of a run does not depend on which of the two
    // is used.
    o.started = o.ended = Clock::now() - ago;
    o.intake.booked = 2;
    o.feedback.reported = 3;
    o.error = error;
    return o;
}

struct StatusCase {
    const char* name;
    std::vector<JobOutcome> runs;  // in the order they ended
    int exitCode;
    std::string firstLine;          // its start
    std::string logUnwritten = {};  // the day's log whose last line was lost
};

class StatusCommand : public ::testing::TestWithParam<StatusCase> {};

}  // namespace

// A five-minute interval: warning after 10 quiet minutes, critical after 20.
TEST_P(StatusCommand, AnswersWithTheMonitoringExitCode)
{
    TempDir dir;
    const auto settings = dir.file("Klant.xml");
    HealthState state;
    state.settingsFile = settings.string();
    state.started = Clock::now() - 2h;
    state.intervalMinutes = 5;
    for (const JobOutcome& o : GetParam().runs)
        state.record(o);
    state.logUnwritten = GetParam().logUnwritten;
    ASSERT_EQ(HealthState::parse(state.serialize()).logUnwritten, state.logUnwritten);
    state.writeTo(dir.path() / "orvanta" / "health" / orvanta::shell::linkName(settings));

    const auto r = runTool({"status", "--settings", settings.string()}, std::nullopt,
                           {orvanta::test::stateFolderAt(dir.path())});
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, GetParam().firstLine.size()), GetParam().firstLine) << r.out;
    EXPECT_NE(r.out.find("Instellingen: " + settings.string()), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusCommand,
    ::testing::Values(
        StatusCase{"Fresh", {run(Job::Intake, 1min), run(Job::StatusFeedback, 30s)}, 0, "OK - laatste geslaagde"},
        // One failed run that the next may heal pages nobody; a failure that lasts does.
        StatusCase{"LastIntakeFailed",
                   {run(Job::Intake, 6min), run(Job::Intake, 1min, "Could not resolve host")},
                   1,
                   "WARNING - Ritten ophalen: fout: Could not resolve host"},
        StatusCase{"IntakesFailingForLong",
                   {run(Job::Intake, 25min), run(Job::Intake, 1min, "Could not resolve host")},
                   2,
                   "CRITICAL - Ritten ophalen: fout: Could not resolve host; geen geslaagde ophaalronde sinds"},
        StatusCase{"StaleIntake", {run(Job::Intake, 25min)}, 2, "CRITICAL - geen geslaagde ophaalronde sinds"},
        StatusCase{"QuietForThreeIntervals", {run(Job::Intake, 15min)}, 1, "WARNING - geen geslaagde ophaalronde"},
        StatusCase{"NeverAnIntakeSinceTheStart", {}, 2, "CRITICAL - geen geslaagde ophaalronde sinds"},
        StatusCase{"FeedbackFailed",
                   {run(Job::Intake, 1min), run(Job::InvoiceFeedback, 30s, "De database antwoordde niet")},
                   1,
                   "WARNING - Factuurmeldingen: fout: De database antwoordde niet"},
        // The link runs, but what it says is lost.
        StatusCase{"DaysLogNotWritten",
                   {run(Job::Intake, 1min)},
                   1,
                   "WARNING - het logboek van de dag in /var/log/orvanta/instance/b kon niet worden geschreven",
                   "/var/log/orvanta/instance/b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusCommandState, MissingOrBrokenIsUnknown)
{
    TempDir dir;
    const auto settings = dir.file("Klant.xml");
    const std::vector<std::string> env = {orvanta::test::stateFolderAt(dir.path())};
    auto r = runTool({"status", "--settings", settings.string()}, std::nullopt, env);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out.rfind("UNKNOWN - no health state", 0), 0u) << r.out;

    const auto file = dir.path() / "orvanta" / "health" / orvanta::shell::linkName(settings);
    std::filesystem::create_directories(file.parent_path());
    orvanta::test::writeFile(file, "intake.last_run=gisteren\n");
    r = runTool({"status", "--settings", settings.string()}, std::nullopt, env);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("intake.last_run is no time"), std::string::npos) << r.out;
}

// A health file that is not what a link writes is never read as healthy.
struct OddHealthFile {
    const char* name;
    // The complete content of the health file.
    std::string text;
    // The part of the answer that gives the reason.
    std::string says;
};

class StatusOfAnOddFile : public ::testing::TestWithParam<OddHealthFile> {};

// A state that would be answered with OK: an intake succeeded a minute ago. Each case then spoils
// one thing, so that one thing explains the UNKNOWN. The start can be passed in because a case
// that replaces its digits has to know them beforehand.
std::string healthyText(Clock::time_point started = Clock::now() - 1h, int intervalMinutes = 5)
{
    HealthState state;
    state.settingsFile = "/srv/Klant.xml";
    state.started = started;
    state.intervalMinutes = intervalMinutes;
    state.record(run(Job::Intake, 1min));
    return state.serialize();
}

// Changes the first occurrence only. If `from` is not there, find() gives npos and replace()
// throws std::out_of_range, so a change in how the state is written stops the tests instead of
// leaving them with an unspoiled file.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST_P(StatusOfAnOddFile, IsUnknownWithOneLineSayingWhy)
{
    TempDir dir;
    const auto settings = dir.file("Klant.xml");
    const auto file = dir.path() / "orvanta" / "health" / orvanta::shell::linkName(settings);
    std::filesystem::create_directories(file.parent_path());
    orvanta::test::writeFile(file, GetParam().text);
    const auto r = runTool({"status", "--settings", settings.string()}, std::nullopt,
                           {orvanta::test::stateFolderAt(dir.path())});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(r.out.rfind("UNKNOWN - ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(GetParam().says), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StatusOfAnOddFile,
    ::testing::Values(OddHealthFile{"ForeignKeyOnly", "foo=bar\n", "not a field of a health state"},
                      OddHealthFile{"Empty", "", "in the health state"},
                      OddHealthFile{"WithoutStarted", replaced(healthyText(), "started=", "# started="), "no started"},
                      OddHealthFile{"StartedEmpty",
                                    replaced(healthyText(Clock::time_point(std::chrono::seconds(1700000000))),
                                             "started=1700000000", "started="),
                                    "started is empty"},
                      // Past what a clock of nanoseconds holds: read naively, the year 1702.
                      OddHealthFile{"InTheYear2286",
                                    replaced(healthyText(Clock::time_point(std::chrono::seconds(1700000000))),
                                             "started=1700000000", "started=9999999999"),
                                    "started is no time"},
                      OddHealthFile{"AYearAhead", healthyText(Clock::now() + std::chrono::hours(24 * 365)),
                                    "ahead of this machine's clock"},
                      OddHealthFile{"IntervalNoNumber",
                                    replaced(healthyText(), "interval_minutes=5", "interval_minutes=x"),
                                    "interval_minutes is no number"},
                      OddHealthFile{"FailedNeitherZeroNorOne",
                                    replaced(healthyText(), "intake.last_failed=0", "intake.last_failed=yes"),
                                    "neither 0 nor 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Thresholds are bounded; the longest interval the timer keeps times the
// largest threshold still compares right.
TEST(StatusCommandState, ThresholdsAreBoundedAndUsageErrorsAreUnknown)
{
    TempDir dir;
    const auto settings = dir.file("Klant.xml");
    const auto file = dir.path() / "orvanta" / "health" / orvanta::shell::linkName(settings);
    std::filesystem::create_directories(file.parent_path());
    orvanta::test::writeFile(file, healthyText(Clock::now() - 1h, orvanta::schedule::kLongestIntervalMinutes));
    const std::vector<std::string> env = {orvanta::test::stateFolderAt(dir.path())};
    const auto status = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"status", "--settings", settings.string()};
        args.insert(args.end(), more.begin(), more.end());
        return runTool(args, std::nullopt, env);
    };
    auto r = status({"--critical", "1000", "--warning", "1000"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::vector<std::string>& odd : std::vector<std::vector<std::string>>{{"--critical", "2147483647"},
                                                                                     {"--warning", "4294967297"},
                                                                                     {"--warning", "0"},
                                                                                     {"--warning", "-1"},
                                                                                     {"--warning"},
                                                                                     {"--sometimes"}}) {
        r = status(odd);
        EXPECT_EQ(r.exitCode, 3) << odd[0] << r.out << r.err;
        EXPECT_FALSE(r.err.empty()) << odd[0];
    }
}

TEST(StatusCommandState, AnInstanceNameCannotLeaveTheStateFolder)
{
    // "../etc" and "a/b" contain a slash, "." and ".." are entries of each folder, and an empty
    // name would mean the folder that holds the instances.
    for (const char* name : {"../etc", "..", ".", "", "a/b"}) {
        const auto r = runTool({"status", "--instance", name});
        EXPECT_EQ(r.exitCode, 3) << name;
        EXPECT_NE(r.err.find("not an instance name"), std::string::npos) << name << r.err;
    }
}

// Every name systemd takes, as systemctl shows it, names the instance's own
// folder under instance/ (none here: UNKNOWN, no usage error).
TEST(StatusCommandState, TakesEveryInstanceNameAsSystemctlShowsIt)
{
    if (orvanta::test::onWindows())
        GTEST_SKIP() << "systemd's instance names and folders; Windows has its service manager's";
    struct Case {
        const char* given;
        const char* folder;
    };
    for (const Case& c :
         {Case{"a:b", "a:b"}, Case{"cust\\x20b", "cust\\x20b"}, Case{"orvanta@cust\\x20b.service", "cust\\x20b"},
          Case{"health", "health"}, Case{"config", "config"}}) {
        const auto r = runTool({"status", "--instance", c.given});
        EXPECT_EQ(r.exitCode, 3) << c.given;
        EXPECT_TRUE(r.err.empty()) << c.given << r.err;
        EXPECT_NE(r.out.find("/var/lib/orvanta/instance/" + std::string(c.folder) + "/health"), std::string::npos)
            << c.given << r.out;
    }
}

// serve as an instance refuses a name that cannot have folders of its own,
// before it reads anything.
TEST(StatusCommandState, AnInstanceWithoutFoldersOfItsOwnDoesNotStart)
{
    for (const char* name : {"..", "."}) {
        // The settings file does not exist, so a tool that read it before checking the name would
        // complain about the file instead.
        const auto r = runTool({"serve", "--settings", "/nonexistent/x.xml"}, std::nullopt,
                               {"ORVANTA_INSTANCE=" + std::string(name), "STATE_DIRECTORY=/var/lib/orvanta"});
        // serve is no monitoring check, so a refused start ends with the ordinary 2 for wrong
        // usage.
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_NE(r.err.find("cannot have folders of its own"), std::string::npos) << r.err;
    }
    // "health" is a name that status accepts, but here STATE_DIRECTORY is the common folder and
    // not one belonging to the instance, so serve refuses with another message.
    const auto r = runTool({"serve", "--settings", "/nonexistent/x.xml"}, std::nullopt,
                           {"ORVANTA_INSTANCE=health", "STATE_DIRECTORY=/var/lib/orvanta"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("has no state folder of its own"), std::string::npos) << r.err;
}

TEST(StatusCommandState, LinksOfOneUserKeepTheirOwnState)
{
    // The files have the same name in different folders, so the folder has to count in the link's
    // name; otherwise the two links would overwrite each other's health.
    EXPECT_NE(orvanta::shell::linkName("/srv/a/MorlekOrvanta.xml"),
              orvanta::shell::linkName("/srv/b/MorlekOrvanta.xml"));
    // The file's own name without its extension comes first, which keeps the health files
    // recognisable in a listing.
    EXPECT_EQ(orvanta::shell::linkName("/srv/a/MorlekOrvanta.xml").rfind("MorlekOrvanta-", 0), 0u);
}

namespace {

// Automatic intake without confirmation: every run books the same trips
// again and the health looks fine; status reads the settings file and says it.
struct ConfirmationCase {
    // Also the end of the test's name.
    const char* name;
    std::optional<std::string> checks;  // the file's AutoIn and AutoBevestigen elements; none: no file
    // Adds a failed intake after the good one, so that two reasons for a warning meet.
    bool lastIntakeFailed;
    bool fileFromTheState;  // the settings file named in the health state, not given with --settings
    int exitCode;
    std::string firstLine;  // all of it; OK's holds a time
};

void PrintTo(const ConfirmationCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusOfConfirmation : public ::testing::TestWithParam<ConfirmationCase> {};

// Just the two elements; the test puts the XML declaration and the enclosing elements around them.
std::string checks(const char* autoIn, const char* confirm)
{
    return std::string("<AutoIn_Checked>") + autoIn + "</AutoIn_Checked><AutoBevestigen_Checked>" + confirm
         + "</AutoBevestigen_Checked>";
}

// The sentence the settings command warns with, here without its "warning: " and newline, since
// status puts "WARNING - " or another reason before it.
const std::string kUnconfirmed = "AutoIn staat aan maar AutoBevestigen uit: de ritten worden niet bevestigd, dus "
                                 "worden elke ronde dezelfde ritten opnieuw opgehaald en geboekt";

}  // namespace

TEST_P(StatusOfConfirmation, WarnsWhenTheSettingsFetchWithoutConfirming)
{
    const ConfirmationCase& c = GetParam();
    TempDir dir;
    const auto settings = dir.file("Klant.xml");
    if (c.checks)
        orvanta::test::writeFile(settings,
                                 "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration><FOrvanta>"
                                     + *c.checks + "</FOrvanta></Configuration>\r\n");
    HealthState state;
    state.settingsFile = settings.string();
    state.started = Clock::now() - 1h;
    state.intervalMinutes = 5;
    state.record(run(Job::Intake, 6min));
    if (c.lastIntakeFailed)
        state.record(run(Job::Intake, 1min, "Could not resolve host"));
    // Without --settings: the window's file beside the program, whose health names the file here.
    const std::filesystem::path named = c.fileFromTheState
                                          ? std::filesystem::path(ORVANTA_TOOL_PATH).parent_path() / "MorlekOrvanta.xml"
                                          : settings;
    state.writeTo(dir.path() / "orvanta" / "health" / orvanta::shell::linkName(named));

    std::vector<std::string> args = {"status"};
    if (!c.fileFromTheState)
        args.insert(args.end(), {"--settings", settings.string()});
    const auto r = runTool(args, std::nullopt, {orvanta::test::stateFolderAt(dir.path())});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    const std::string line = r.out.substr(0, r.out.find('\n'));
    if (c.exitCode == 0)
        EXPECT_EQ(line.rfind("OK - laatste geslaagde ophaalronde ", 0), 0u) << r.out;
    else
        EXPECT_EQ(line, c.firstLine) << r.out;
    EXPECT_EQ(r.err, "");
}

// A failed intake and missing confirmation together still give 1: two warnings do not add up to
// critical. With AutoIn off nothing is fetched automatically, so the missing confirmation does not
// matter. Without a settings file there is nothing to judge, and the answer stays that of the
// health alone.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusOfConfirmation,
    ::testing::Values(ConfirmationCase{"Unconfirmed", checks("TRUE", "FALSE"), false, false, 1,
                                       "WARNING - " + kUnconfirmed},
                      ConfirmationCase{"UnconfirmedInTheFileTheStateNames", checks("TRUE", "FALSE"), false, true, 1,
                                       "WARNING - " + kUnconfirmed},
                      ConfirmationCase{"UnconfirmedAndTheLastIntakeFailed", checks("TRUE", "FALSE"), true, false, 1,
                                       "WARNING - Ritten ophalen: fout: Could not resolve host; " + kUnconfirmed},
                      ConfirmationCase{"Confirmed", checks("TRUE", "TRUE"), false, false, 0, ""},
                      ConfirmationCase{"AutomaticIntakeOff", checks("FALSE", "FALSE"), false, false, 0, ""},
                      ConfirmationCase{"NoSettingsFile", std::nullopt, false, true, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Trips failing while every run succeeds: a WARNING naming how many, since
// when and the oldest's reason; CRITICAL once one fails for more than --critical intervals.
TEST(StatusCommandFailingTrips, AreAWarningThatTurnsCriticalWhenItLasts)
{
    if (orvanta::test::onWindows())
        GTEST_SKIP() << "the health state at its place under XDG_STATE_HOME; Windows keeps it under LOCALAPPDATA";
    struct Case {
        Clock::duration failingFor;
        int exitCode;
        std::string level;
    };
    for (const Case& c : {Case{3min, 1, "WARNING - "}, Case{25min, 2, "CRITICAL - "}}) {
        TempDir dir;
        const auto settings = dir.file("Klant.xml");
        HealthState state;
        state.settingsFile = settings.string();
        state.started = Clock::now() - 2h;
        state.intervalMinutes = 5;
        state.record(run(Job::Intake, 1min));
        state.failingTrips = 2;
        state.failingSince = Clock::now() - c.failingFor;
        state.failingOldest = "rit 7006: niet verwerkt: rit_7006_geweigerd";
        state.writeTo(dir.path() / "orvanta" / "health" / orvanta::shell::linkName(settings));
        const auto r = runTool({"status", "--settings", settings.string()}, std::nullopt,
                               {"XDG_STATE_HOME=" + dir.path().string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        const std::string since = orvanta::eventlog::timeStamp(*state.failingSince).substr(11, 5);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.level + "2 ritten mislukken, de oudste sinds " + since
                                                         + ": rit 7006: niet verwerkt: rit_7006_geweigerd");
    }
}
