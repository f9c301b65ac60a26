/*
 * Runs one feedback job from the command line and turns its end into an exit code. The first
 * argument picks the kind of feedback and the rest go to parseJobOptions; the options, the host
 * and the connections are then built in that order, because each serves the next and the job uses
 * all three.
 */
#include "tools/orvanta-tool/feedback_command.h"

#include "db/errors.h"
#include "feedback/feedback_job.h"
#include "jobs/database_connections.h"
#include "tools/orvanta-tool/call_command.h"
#include "tools/orvanta-tool/console_host.h"
#include "tools/orvanta-tool/job_options.h"

namespace orvanta::tool {

int runFeedback(const std::vector<std::string>& args)
{
    if (args.empty() || (args[0] != "status" && args[0] != "invoice"))
        throw cli::UsageError{"usage: orvanta-tool feedback status|invoice [--settings FILE] [--service-host HOST] "
                              "[--endpoint URL] [--ca-file FILE] [NAME=VALUE ...]"};
    const JobOptions options = parseJobOptions({args.begin() + 1, args.end()});
    ConsoleHost host;
    jobs::DatabaseConnections connections(options.settings, host);
    options.applyTo(connections);
    // The lambda refers to options, so options must outlive the job; being declared earlier, it is
    // destroyed later.
    feedback::FeedbackJob job(options.settings, host, connections, [&options] { return options.makeClient(); });
    try {
        if (args[0] == "status")
            job.run(feedback::FeedbackKind::Status);
        else
            job.run(feedback::FeedbackKind::Invoice);
    } catch (const db::SilentAbort&) {
        // A silent abort fails the run without a log line from here, unlike the exceptions caught
        // below.
        return 1;
    } catch (const std::exception& e) {
        host.log(e.what());  // as the window's error hook does
        return 1;
    }
    return 0;
}

}  // namespace orvanta::tool
