#include "tools/orvanta-tool/status_command.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <vector>

#include "cli/command_line.h"
#include "eventlog/log_line.h"
#include "platform/clock.h"
#include "shell/job_outcome.h"
#include "shell/link_files.h"
#include "tools/orvanta-tool/link_choice.h"
#include "tools/orvanta-tool/unconfirmed_intake.h"

namespace orvanta::tool {
namespace {

using Clock = std::chrono::system_clock;

const char* const kStatusUsage =
    "usage: orvanta-tool status [--settings FILE | --instance NAME | --service] [--warning N] [--critical N]";

std::string stamp(const std::optional<Clock::time_point>& t)
{
    return t ? eventlog::timeStamp(*t) : std::string("nooit");
}

}  // namespace

HealthVerdict withWarning(const HealthVerdict& verdict, const std::string& reason)
{
    if (verdict.code == 0)
        return {1, "WARNING - " + reason};
    return {verdict.code, verdict.summary + "; " + reason};
}

namespace {

HealthVerdict judgeRuns(const shell::HealthState& state, Clock::time_point now, int warning, int critical)
{
    // A clock set back, or a file from elsewhere: nothing in it can be judged.
    const auto ahead = now + std::chrono::minutes(10);
    std::vector<std::optional<Clock::time_point>> times = {state.started};
    for (const auto& job : state.jobs)
        times.insert(times.end(), {job.lastRun, job.lastSuccess});
    for (const auto& t : times)
        if (t && *t > ahead)
            return {3, "UNKNOWN - the health state holds a time ahead of this machine's clock: " + stamp(t)};
    const auto& intake = state.of(schedule::Job::Intake);
    const auto interval = std::chrono::minutes(std::clamp(state.intervalMinutes, 1, schedule::kLongestIntervalMinutes));
    const auto since = intake.lastSuccess ? intake.lastSuccess : state.started;
    const auto quiet = since ? now - *since : Clock::duration::zero();
    const std::string quietText = "geen geslaagde ophaalronde sinds "
                                + stamp(intake.lastSuccess ? intake.lastSuccess : since);
    const auto failed = [&](const std::string& text) {
        return intake.lastFailed ? intake.lastOutcome + "; " + text : text;
    };
    if (quiet > std::min(critical, kMostIntervals) * interval)
        return {2, "CRITICAL - " + failed(quietText)};
    if (intake.lastFailed)
        return {1, "WARNING - " + intake.lastOutcome};
    for (const auto job : {schedule::Job::StatusFeedback, schedule::Job::InvoiceFeedback})
        if (state.of(job).lastFailed)
            return {1, "WARNING - " + state.of(job).lastOutcome};
    if (quiet > std::min(warning, kMostIntervals) * interval)
        return {1, "WARNING - " + quietText};
    return {0, "OK - laatste geslaagde ophaalronde " + stamp(intake.lastSuccess)};
}

// "09:02" today, else "08-01-2027 09:02".
std::string sinceText(Clock::time_point since, Clock::time_point now)
{
    const std::string at = eventlog::timeStamp(since), today = eventlog::timeStamp(now);
    return at.substr(0, 10) == today.substr(0, 10) ? at.substr(11, 5) : at.substr(0, 16);
}

const char* const kLevels[] = {"OK", "WARNING", "CRITICAL"};

}  // namespace

HealthVerdict judgeHealth(const shell::HealthState& state, Clock::time_point now, int warning, int critical)
{
    const HealthVerdict runs = judgeRuns(state, now, warning, critical);
    if (state.failingTrips == 0 || runs.code == 3)
        return runs;
    // Failing trips: a WARNING, CRITICAL once one has failed for more than `critical` intervals.
    const auto since = state.failingSince.value_or(now);
    const auto interval = std::chrono::minutes(std::clamp(state.intervalMinutes, 1, schedule::kLongestIntervalMinutes));
    const int code = now - since > std::min(critical, kMostIntervals) * interval ? 2 : 1;
    const std::string text = (state.failingTrips == 1
                                  ? std::string("1 rit mislukt sinds ")
                                  : std::to_string(state.failingTrips) + " ritten mislukken, de oudste sinds ")
                           + sinceText(since, now) + ": " + state.failingOldest;
    if (runs.code == 0)
        return {code, std::string(kLevels[code]) + " - " + text};
    const int worst = std::max(code, runs.code);
    return {worst, std::string(kLevels[worst]) + runs.summary.substr(runs.summary.find(" - ")) + "; " + text};
}

int runStatus(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    // A unit's health where the unit keeps it (the same rule as serve's).
    const ChosenLink link = takeLinkChoice(args, kStatusUsage);
    const std::optional<std::filesystem::path> file = link.files.healthFile;
    std::filesystem::path settingsFile = link.settingsGiven;  // given, else the one the health state names
    int warning = 2, critical = 4;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--warning") {
            warning = cli::wholeNumberOption(a, cli::optionValue(args, i), 1, kMostIntervals);
        } else if (a == "--critical") {
            critical = cli::wholeNumberOption(a, cli::optionValue(args, i), 1, kMostIntervals);
        } else {
            throw cli::UsageError{"unknown argument: " + a + "\n" + kStatusUsage};
        }
    }
    if (!file) {
        std::cout << "UNKNOWN - no state folder (neither XDG_STATE_HOME nor HOME is set)" << std::endl;
        return 3;
    }
    shell::HealthState state;
    try {
        state = shell::HealthState::readFrom(*file);
    } catch (const std::exception& e) {
        std::cout << "UNKNOWN - no health state: " << e.what() << std::endl;
        return 3;
    }
    HealthVerdict verdict = judgeHealth(state, platform::systemClock()(), warning, critical);
    if (settingsFile.empty())
        settingsFile = state.settingsFile;
    if (verdict.code < 3)
        if (const auto reason = unconfirmedIntakeIn(settingsFile))
            verdict = withWarning(verdict, *reason);
    // The link runs on, but what it says is lost.
    if (verdict.code < 3 && !state.logUnwritten.empty())
        verdict = withWarning(verdict, "het logboek van de dag in " + state.logUnwritten
                                                     + " kon niet worden geschreven (schijf vol?)");
    std::cout << verdict.summary << "\n";
    std::cout << "Instellingen: " << state.settingsFile << "\n";
    std::cout << "Gestart: " << stamp(state.started) << ", interval " << state.intervalMinutes << " min\n";
    for (const auto job : {schedule::Job::Intake, schedule::Job::StatusFeedback, schedule::Job::InvoiceFeedback}) {
        const auto& h = state.of(job);
        std::cout << shell::jobName(job) << ": laatste run " << stamp(h.lastRun);
        if (h.lastRun)
            std::cout << " (" << h.lastOutcome << ")";
        std::cout << ", laatst geslaagd " << stamp(h.lastSuccess) << "\n";
    }
    if (!state.journalProblem.empty())
        std::cout << "Rittenjournaal niet bijgehouden: " << state.journalProblem << "\n";
    std::cout.flush();
    return verdict.code;
}

}  // namespace orvanta::tool
