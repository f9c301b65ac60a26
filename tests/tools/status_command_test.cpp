// `orvanta-tool status` as a monitor calls it: the real binary reading the
// health state a link kept, answering with the monitoring-plugin exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/health_state.h"
#include "shell/job_outcome.h"
#include "shell/link_files.h"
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

JobOutcome run(Job job, Clock::duration ago, const std::string& error = {})
{
    JobOutcome o;
    o.job = job;
    o.ran = true;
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
    std::string firstLine;  // its start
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
    state.writeTo(dir.path() / "orvanta" / "health" / orvanta::shell::linkName(settings));

    const auto r = runTool({"status", "--settings", settings.string()}, std::nullopt,
                           {"XDG_STATE_HOME=" + dir.path().string()});
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, GetParam().firstLine.size()), GetParam().firstLine) << r.out;
    EXPECT_NE(r.out.find("Instellingen: " + settings.string()), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusCommand,
    ::testing::Values(
        StatusCase{"Fresh", {run(Job::Intake, 1min), run(Job::StatusFeedback, 30s)}, 0, "OK - laatste geslaagde"},
        StatusCase{"LastIntakeFailed",
                   {run(Job::Intake, 6min), run(Job::Intake, 1min, "Could not resolve host")},
                   2,
                   "CRITICAL - Ritten ophalen: fout: Could not resolve host"},
        StatusCase{"StaleIntake", {run(Job::Intake, 25min)}, 2, "CRITICAL - geen geslaagde ophaalronde sinds"},
        StatusCase{"QuietForThreeIntervals", {run(Job::Intake, 15min)}, 1, "WARNING - geen geslaagde ophaalronde"},
        StatusCase{"NeverAnIntakeSinceTheStart", {}, 2, "CRITICAL - geen geslaagde ophaalronde sinds"},
        StatusCase{"FeedbackFailed",
                   {run(Job::Intake, 1min), run(Job::InvoiceFeedback, 30s, "De database antwoordde niet")},
                   1,
                   "WARNING - Factuurmeldingen: fout: De database antwoordde niet"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusCommandState, MissingOrBrokenIsUnknown)
{
    TempDir dir;
    const auto settings = dir.file("Klant.xml");
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + dir.path().string()};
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

TEST(StatusCommandState, AnInstanceNameCannotLeaveTheStateFolder)
{
    const auto r = runTool({"status", "--instance", "../etc"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not an instance name"), std::string::npos) << r.err;
}

TEST(StatusCommandState, LinksOfOneUserKeepTheirOwnState)
{
    EXPECT_NE(orvanta::shell::linkName("/srv/a/MorlekOrvanta.xml"),
              orvanta::shell::linkName("/srv/b/MorlekOrvanta.xml"));
    EXPECT_EQ(orvanta::shell::linkName("/srv/a/MorlekOrvanta.xml").rfind("MorlekOrvanta-", 0), 0u);
}
