#include "tools/orvanta-tool/tool_commands.h"

#include <exception>
#include <iostream>

#include "cli/link_options.h"
#include "headless/serve_command.h"
#include "platform/journal_stdout.h"
#include "tools/check/check_command.h"
#include "tools/orvanta-tool/call_command.h"
#include "tools/orvanta-tool/set_password_command.h"
#include "tools/orvanta-tool/settings_command.h"
#include "tools/orvanta-tool/status_command.h"
#include "tools/orvanta-tool/trial_run.h"
#include "tools/orvanta-tool/trip_command.h"
#include "tools/orvanta-tool/unit_option.h"

namespace {

const char* const kUsageRest =
    "       orvanta-tool status [--settings FILE | --instance NAME | --service] [--warning N] [--critical N]\n"
    "       orvanta-tool check [--settings FILE | --instance NAME | --service] [--service-host HOST]\n"
    "                          [--endpoint URL] [--ca-file FILE] [--statement-limit SECONDS]\n"
    "       orvanta-tool trip [--settings FILE | --instance NAME | --service] TRIP | --ride N\n"
    "       orvanta-tool trips [--settings FILE | --instance NAME | --service] [--today | --since YYYY-MM-DD]\n"
    "                          [--failing] [--json]\n"
    "       orvanta-tool retry [--settings FILE | --instance NAME | --service] [--service-host HOST]\n"
    "                          [--endpoint URL] [--ca-file FILE] TRIP\n"
    "       orvanta-tool ignore [--settings FILE | --instance NAME | --service] TRIP --reason TEXT\n"
    "       orvanta-tool set-password FILE|--instance NAME|--service P_PASWOORD|SoapWachtwoord\n"
    "       orvanta-tool settings FILE|--instance NAME|--service [NAME=VALUE ...]\n"
    "       orvanta-tool --version\n"
    "  intake, feedback: one run of that job as the service runs it: its lines, its health state and\n"
    "  its day's log. --settings FILE: that link's settings file (MorlekOrvanta.xml) instead of the\n"
    "  defaults. --instance NAME (orvanta@NAME) or --service (orvanta.service): that unit's settings\n"
    "  file, key, folders and serve options (/etc/orvanta/NAME.env), as the unit runs it; run it as\n"
    "  the unit's user (runuser -u orvanta -- orvanta-tool ...).\n"
    "  NAME=VALUE: a setting by its control's name, e.g. Koppelingsmethode=1 AutoBevestigen=TRUE;\n"
    "  lines of StandaardLocaties separated by newline characters. The passwords come from the\n"
    "  settings file or the environment (ORVANTA_DB_PASSWORD, ORVANTA_SOAP_PASSWORD): on the command\n"
    "  line every user of the machine can read them.\n"
    "  --planning-odbc STRING: link method 0 on this ODBC connection string instead of SQL Server.\n"
    "  --statement-limit SECONDS: how long one database statement may take in this run (1 to 3600;\n"
    "  the link's own limit is 30).\n"
    "  serve: the automatic processing of the settings file (default: the one beside the program)\n"
    "  without a display, until SIGTERM or SIGINT; SIGHUP reads the file again. --service-host: the\n"
    "  customer's service (host[:port]) instead of the one built in. --instance NAME / --service:\n"
    "  that unit's link as the unit starts it (run it as the unit's user).\n"
    "  status: the health of a link (the window's or serve's for FILE, a unit's) as a monitoring\n"
    "  plugin: exit 0 OK, 1 WARNING (the last intake or a feedback failed, a trip is failing, or no\n"
    "  intake succeeded for more than N intervals, default 2), 2 CRITICAL (no intake succeeded, or a\n"
    "  trip has failed, for more than N intervals, default 4), 3 UNKNOWN (no readable health state, or a usage error). "
    "N: 1 to 1000.\n"
    "  check: the link's whole configuration as the link reads it (settings, passwords, dispatch\n"
    "  database, folders, the service with one retrieveTrips), one line per piece, changing nothing:\n"
    "  exit 0 all OK, 1 warnings only, 2 something would stop the link, 3 the check cannot run (a\n"
    "  usage error). --statement-limit: at most 15 here (default 10).\n"
    "  trip: one trip's history from the link's trip journal, a line per event, oldest first; --ride N\n"
    "  finds the trip by its ride number. Exit 1 when the journal does not hold it.\n"
    "  trips: the trips, one line each with its last state (--today, --since: those with an event since\n"
    "  that day); --failing: those whose booking or confirmation last failed, or whose feedback row the\n"
    "  service last refused; --json: as a JSON array.\n"
    "  retry: a failing trip once more: not stored, it is written again from the journal (and\n"
    "  confirmed when confirmations are on); a refused confirmation or feedback row is sent again.\n"
    "  Exit 0 when it no longer fails, 1 with the reason. ignore: puts a failing trip aside (the\n"
    "  reason and the user kept in the journal) until it fails anew in another way.\n"
    "  set-password: stores the password protected in the settings file; it is typed at the\n"
    "  terminal (not shown) or read as one line from standard input, never from the command line.\n"
    "  settings: prints the settings in FILE, or with NAME=VALUE changes them (or makes FILE) as the\n"
    "  window writes them; passwords only with set-password.\n";

// The link's options from their table, the rest as written.
std::string usage()
{
    using orvanta::cli::linkOptionsUsage;
    return "usage: orvanta-tool call [--endpoint URL] [--ca-file FILE] OPERATION LOGIN PASSWD [ARG]\n"
           "  OPERATION ARG: retrieveTrips | confirmTrip ID | confirmTrips ID,ID,... |\n"
           "             updateTrip JSON-OBJECT | updateTrips JSON-ARRAY (exit 1 for a code other than 100)\n"
           "       orvanta-tool intake [--settings FILE | --instance NAME | --service]\n"
           "                           "
         + linkOptionsUsage(orvanta::cli::kJobOptions)
         + "\n"
           "                           [NAME=VALUE ...]\n"
           "       orvanta-tool feedback status|invoice [the options of intake]\n"
           "       orvanta-tool serve [--settings FILE | --instance NAME | --service] "
         + linkOptionsUsage(orvanta::cli::kServeOptions) + "\n" + kUsageRest;
}

using CommandRun = int (*)(const std::vector<std::string>& args);
struct Command {
    const char* name;
    CommandRun run;
};

// serve lives in headless/, which knows no units: a unit's start by hand is
// made into serve's own arguments here.
int serve(const std::vector<std::string>& args)
{
    return orvanta::headless::runServe(orvanta::tool::unitServeArguments(args));
}

const Command kCommands[] = {
    {"call", orvanta::tool::runCall},
    {"intake", orvanta::tool::runIntake},
    {"feedback", orvanta::tool::runFeedback},
    {"serve", serve},
    {"set-password", orvanta::tool::runSetPassword},
    {"settings", orvanta::tool::runSettings},
    {"status", orvanta::tool::runStatus},
    {"check", orvanta::tool::runCheck},
    {"retry", orvanta::tool::runRetry},
    {"ignore", orvanta::tool::runIgnore},
    {"trip", orvanta::tool::runTrip},
    {"trips", orvanta::tool::runTrips},
};

}  // namespace

namespace orvanta::tool {

int runToolCommand(std::vector<std::string> args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cerr << usage();
        return args.empty() ? 2 : 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "orvanta-tool " ORVANTA_VERSION << std::endl;
        return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        for (const Command& c : kCommands)
            if (command == c.name)
                return c.run(args);
        platform::stderrLine("unknown command: " + command);
        std::cerr << usage();
        return 2;
    } catch (const cli::UsageError& e) {
        platform::stderrLine(e.message);
        // A monitor reads 2 from a plugin as CRITICAL; a call it cannot
        // understand is UNKNOWN (3) by the plugin convention.
        return command == "status" || command == "check" ? 3 : 2;
    } catch (const std::exception& e) {
        if (command != "check")
            throw;
        // The check itself could not run: no verdict on the link.
        platform::stderrLine("check cannot run: " + std::string(e.what()));
        return 3;
    }
}

}  // namespace orvanta::tool
