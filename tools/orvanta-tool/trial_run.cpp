#include "tools/orvanta-tool/trial_run.h"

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

int runTrial(schedule::Job job, const JobOptions& options)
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
    const shell::JobOutcome outcome = link.runOnce(job);
    return outcome.failed() || outcome.abandoned || !outcome.ran ? 1 : 0;
}

}  // namespace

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
