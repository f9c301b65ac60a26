#include "tools/orvanta-tool/trial_run.h"

#include <cstdlib>
#include <functional>
#include <limits>
#include <set>

#include "config/settings_map.h"
#include "platform/journal_stdout.h"
#include "shell/link_shell.h"
#include "tools/orvanta-tool/job_options.h"
#include "tools/orvanta-tool/unit_option.h"

namespace orvanta::tool {
namespace {

// A trial run's face: the service's lines on standard output, with their
// priorities when its output is the journal; no box, no events to handle.
class ConsoleFace : public shell::LinkFace {
public:
    void showLine(const std::string& line, bool error) override { out_.write(line, error); }
    void showWarningLine(const std::string& line) override { out_.write(line, 4); }

private:
    platform::JournalStdout out_;
};

// The link of `options` as a trial run sets it up: its settings loaded, the overrides applied, then `act`.
int withTrialLink(const JobOptions& options, const std::function<int(shell::LinkShell&)>& act)
{
    if (options.unit)
        requireUnitUser(*options.unit);
    shell::ShellOptions shellOptions;
    shellOptions.makeClient = [&options] { return options.makeClient(); };
    // Without a settings file (the defaults and NAME=VALUE alone) there is no
    // link to keep a health state or a day's log for.
    if (!options.settingsFile.empty())
        shellOptions.useFiles(shell::linkFiles(options.settingsFile));
    shellOptions.warnOfRefusedFetch = true;
    shellOptions.addToHealthState = true;
    shellOptions.statementLimit = options.statementLimit;
    shellOptions.planningConnectionString = options.planningOdbc;

    config::SettingsMap settings;
    ConsoleFace face;
    shell::LinkShell link(settings, face, shellOptions);
    if (!options.settingsFile.empty()) {
        try {
            link.loadSettingsFile();
        } catch (const std::exception& e) {
            throw cli::UsageError{e.what()};
        }
    }
    options.applyOverrides(settings);
    return act(link);
}

int runTrial(schedule::Job job, const JobOptions& options)
{
    return withTrialLink(options, [job](shell::LinkShell& link) {
        const shell::JobOutcome outcome = link.runOnce(job);
        return outcome.failed() || outcome.abandoned || !outcome.ran ? 1 : 0;
    });
}

const char* const kRetryUsage =
    "usage: orvanta-tool retry [--settings FILE | --instance NAME | --service] [--service-host HOST]\n"
    "       [--endpoint URL] [--ca-file FILE] TRIP\n"
    "       orvanta-tool ignore [--settings FILE | --instance NAME | --service] TRIP --reason TEXT";

// TRIP (a whole number standing alone) and `--reason TEXT` taken out of `args`.
struct TripArguments {
    std::int64_t trip = 0;
    std::optional<std::string> reason;
};
TripArguments takeTripArguments(std::vector<std::string>& args)
{
    static const std::set<std::string> withValue = {"--settings", "--instance",     "--service-host",
                                                    "--endpoint", "--ca-file",      "--planning-odbc",
                                                    "--statement-limit"};
    TripArguments taken;
    std::optional<std::int64_t> trip;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--reason") {
            taken.reason = cli::optionValue(args, i);
            continue;
        }
        const auto number = cli::wholeNumber(args[i], 0, std::numeric_limits<std::int32_t>::max());
        if (number && !trip && (i == 0 || !withValue.contains(args[i - 1]))) {
            trip = *number;
            continue;
        }
        rest.push_back(args[i]);
    }
    if (!trip)
        throw cli::UsageError{std::string("a trip number\n") + kRetryUsage};
    taken.trip = *trip;
    args = rest;
    return taken;
}

}  // namespace

int runRetry(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    const TripArguments trip = takeTripArguments(args);
    if (trip.reason)
        throw cli::UsageError{std::string("retry takes no --reason\n") + kRetryUsage};
    return withTrialLink(parseJobOptions(args, kRetryUsage), [&](shell::LinkShell& link) {
        try {
            const auto result = link.retry(trip.trip);
            if (!result.failing) {
                link.log("Rit " + std::to_string(trip.trip) + " gelukt");
                return 0;
            }
            link.logError("Rit " + std::to_string(trip.trip) + " mislukt opnieuw: " + result.reason);
        } catch (const std::exception& e) {
            link.logError(e.what());
        }
        return 1;
    });
}

int runIgnore(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    const TripArguments trip = takeTripArguments(args);
    if (!trip.reason || trip.reason->empty())
        throw cli::UsageError{std::string("ignore needs --reason TEXT: why it is put aside\n") + kRetryUsage};
    return withTrialLink(parseJobOptions(args, kRetryUsage), [&](shell::LinkShell& link) {
        try {
            link.putAside(trip.trip, *trip.reason);
            return 0;
        } catch (const std::exception& e) {
            link.logError(e.what());
            return 1;
        }
    });
}

int runIntake(const std::vector<std::string>& args)
{
    return runTrial(schedule::Job::Intake, parseJobOptions(args));
}

int runFeedback(const std::vector<std::string>& args)
{
    if (args.empty() || (args[0] != "status" && args[0] != "invoice"))
        throw cli::UsageError{jobUsage()};
    return runTrial(args[0] == "status" ? schedule::Job::StatusFeedback : schedule::Job::InvoiceFeedback,
                    parseJobOptions({args.begin() + 1, args.end()}));
}

}  // namespace orvanta::tool
