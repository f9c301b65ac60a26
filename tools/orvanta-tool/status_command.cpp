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
#include "tools/orvanta-tool/unconfirmed_intake.h"
#include "tools/orvanta-tool/unit_option.h"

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

HealthVerdict withUnconfirmedIntake(const HealthVerdict& verdict, const std::string& reason)
{
    // OK is replaced outright, since its line would contradict the warning. Other verdicts keep
    // their code: 2 with "CRITICAL - x" stays 2 and reads "CRITICAL - x; " and the reason.
    if (verdict.code == 0)
        return {1, "WARNING - " + reason};
    return {verdict.code, verdict.summary + "; " + reason};
}

// The first test that matches decides, so the order is the ranking: times ahead of the clock, long
// silence, a failed intake, a failed feedback, shorter silence.
HealthVerdict judgeHealth(const shell::HealthState& state, Clock::time_point now, int warning, int critical)
{
    // A clock set back, or a file from elsewhere: nothing in it can be judged.
    const auto ahead = now + std::chrono::minutes(10);
    // Times up to ten minutes ahead pass as clock differences; absent times are skipped.
    std::vector<std::optional<Clock::time_point>> times = {state.started};
    for (const auto& job : state.jobs)
        times.insert(times.end(), {job.lastRun, job.lastSuccess});
    for (const auto& t : times)
        if (t && *t > ahead)
            return {3, "UNKNOWN - the health state holds a time ahead of this machine's clock: " + stamp(t)};
    const auto& intake = state.of(schedule::Job::Intake);
    // The interval comes from the state file. A zero there would make both limits zero, so that
    // any silence at all was CRITICAL; the upper bound keeps the products below within a
    // duration's range.
    const auto interval = std::chrono::minutes(std::clamp(state.intervalMinutes, 1, schedule::kLongestIntervalMinutes));
    // Without a success the silence counts from the start. With neither time known it is zero, and
    // neither silence test can match.
    const auto since = intake.lastSuccess ? intake.lastSuccess : state.started;
    const auto quiet = since ? now - *since : Clock::duration::zero();
    const std::string quietText = "geen geslaagde ophaalronde sinds "
                                + stamp(intake.lastSuccess ? intake.lastSuccess : since);
    const auto failed = [&](const std::string& text) {
        return intake.lastFailed ? intake.lastOutcome + "; " + text : text;
    };
    // Strictly more than the limit: with an interval of 10 minutes and critical 4, exactly 40
    // minutes is not yet CRITICAL, 41 is. The cap covers callers that did not go through
    // runStatus's range check.
    if (quiet > std::min(critical, kMostIntervals) * interval)
        return {2, "CRITICAL - " + failed(quietText)};
    if (intake.lastFailed)
        return {1, "WARNING - " + intake.lastOutcome};
    for (const auto job : {schedule::Job::StatusFeedback, schedule::Job::InvoiceFeedback})
        if (state.of(job).lastFailed)
            return {1, "WARNING - " + state.of(job).lastOutcome};
    // The last intake did not fail if this point is reached, so the text needs no outcome in
    // front.
    if (quiet > std::min(warning, kMostIntervals) * interval)
        return {1, "WARNING - " + quietText};
    return {0, "OK - laatste geslaagde ophaalronde " + stamp(intake.lastSuccess)};
}

int runStatus(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    std::optional<std::filesystem::path> file;
    std::filesystem::path settingsFile;  // given, else the one the health state names
    int warning = 2, critical = 4;
    int places = 0;
    // A unit's health where the unit keeps it (the same rule as serve's).
    if (const auto unit = takeUnitOption(args, false)) {
        file = unit->files().healthFile;
        ++places;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--settings") {
            settingsFile = cli::pathOf(cli::optionValue(args, i));
            file = shell::userLinkFiles(settingsFile).healthFile;
            ++places;
        } else if (a == "--warning") {
            warning = cli::wholeNumberOption(a, cli::optionValue(args, i), 1, kMostIntervals);
        } else if (a == "--critical") {
            critical = cli::wholeNumberOption(a, cli::optionValue(args, i), 1, kMostIntervals);
        } else {
            throw cli::UsageError{"unknown argument: " + a + "\n" + kStatusUsage};
        }
    }
    if (places > 1)
        throw cli::UsageError{std::string("one of --settings, --instance and --service\n") + kStatusUsage};
    if (places == 0)  // the window's own file, beside the program
        file = shell::userLinkFiles(shell::settingsFileBesideProgram()).healthFile;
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
            verdict = withUnconfirmedIntake(verdict, *reason);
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
    std::cout.flush();
    return verdict.code;
}

}  // namespace orvanta::tool
