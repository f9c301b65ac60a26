/*
 * Runs one intake cycle from the command line and turns its end into an exit code. A run fails on
 * a refused fetch, on an exception, or on an error shown through the host.
 */
#include "tools/orvanta-tool/intake_command.h"

#include "db/errors.h"
#include "intake/intake_cycle.h"
#include "jobs/database_connections.h"
#include "platform/journal_stdout.h"
#include "shell/job_outcome.h"
#include "tools/orvanta-tool/console_host.h"
#include "tools/orvanta-tool/job_options.h"

namespace orvanta::tool {

int runIntake(const std::vector<std::string>& args)
{
    const JobOptions options = parseJobOptions(args);
    ConsoleHost host;
    jobs::DatabaseConnections connections(options.settings, host);
    options.applyTo(connections);
    intake::IntakeCycle cycle(options.settings, host, connections, [&options] { return options.makeClient(); });
    try {
        const intake::IntakeOutcome outcome = cycle.run();
        if (outcome.refused) {
            // A trial run says what the window keeps silent, and fails.
            platform::stderrLine(shell::refusedFetchLine(outcome));
            return 1;
        }
    } catch (const db::SilentAbort&) {
        return 1;
    } catch (const std::exception& e) {
        host.log(e.what());  // as the window's error hook does
        return 1;
    }
    // A cycle that returns normally still fails the run if it showed an error through the host on
    // the way.
    return host.errorShown ? 1 : 0;
}

}  // namespace orvanta::tool
