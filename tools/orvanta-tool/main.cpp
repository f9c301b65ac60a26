// orvanta-tool: the headless service (serve), the operator's commands and
// trial runs, and a seam for black-box tests.
#include <QCoreApplication>

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "headless/serve_command.h"
#include "platform/console.h"
#include "platform/journal_stdout.h"
#include "tools/orvanta-tool/call_command.h"
#include "tools/orvanta-tool/check_command.h"
#include "tools/orvanta-tool/set_password_command.h"
#include "tools/orvanta-tool/settings_command.h"
#include "tools/orvanta-tool/status_command.h"
#include "tools/orvanta-tool/trial_run.h"

namespace {

const char* const kUsage =
    "usage: orvanta-tool call [--endpoint URL] [--ca-file FILE] OPERATION LOGIN PASSWD [ARG]\n"
    "  OPERATION: retrieveTrips | confirmTrip ID | confirmTrips ID,ID,... |\n"
    "             updateTrip JSON-OBJECT | updateTrips JSON-ARRAY\n"
    "       orvanta-tool intake [--settings FILE | --instance NAME | --service] [--service-host HOST]\n"
    "                           [--endpoint URL] [--ca-file FILE] [--planning-odbc STRING] [--statement-limit "
    "SECONDS]\n"
    "                           [NAME=VALUE ...]\n"
    "       orvanta-tool feedback status|invoice [the options of intake]\n"
    "       orvanta-tool serve [--settings FILE] [--service-host HOST] [--endpoint URL] [--ca-file FILE]\n"
    "       orvanta-tool status [--settings FILE | --instance NAME | --service] [--warning N] [--critical N]\n"
    "       orvanta-tool check [--settings FILE | --instance NAME | --service] [--service-host HOST]\n"
    "                          [--endpoint URL] [--ca-file FILE] [--statement-limit SECONDS]\n"
    "       orvanta-tool set-password FILE P_PASWOORD|SoapWachtwoord\n"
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
    "  customer's service (host[:port]) instead of the one built in.\n"
    "  status: the health of a link (the window's or serve's for FILE, a unit's) as a monitoring\n"
    "  plugin: exit 0 OK, 1 WARNING (the last intake or a feedback failed, or no intake succeeded\n"
    "  for more than N intervals, default 2), 2 CRITICAL (no intake succeeded for more than N\n"
    "  intervals, default 4), 3 UNKNOWN (no readable health state, or a usage error). N: 1 to 1000.\n"
    "  check: the link's whole configuration as the link reads it (settings, passwords, dispatch\n"
    "  database, folders, the service with one retrieveTrips), one line per piece, changing nothing:\n"
    "  exit 0 all OK, 1 warnings only, 2 something would stop the link, 3 the check cannot run (a\n"
    "  usage error). --statement-limit: at most 15 here (default 10).\n"
    "  set-password: stores the password protected in the settings file; it is typed at the\n"
    "  terminal (not shown) or read as one line from standard input, never from the command line.\n"
    "  settings: prints the settings in FILE, or with NAME=VALUE changes them (or makes FILE) as the\n"
    "  window writes them; passwords only with set-password.\n";

}  // namespace

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    orvanta::platform::plainLineEnds();
    // serve runs its event loop, a trial run's schedule its timers on it; the
    // others ask it for the program's folder.
    QCoreApplication app(argc, argv);
    std::vector<std::string> args = orvanta::platform::commandLineWords(argc, argv);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cerr << kUsage;
        return args.empty() ? 2 : 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "orvanta-tool " ORVANTA_VERSION << std::endl;
        return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "call")
            return orvanta::tool::runCall(args);
        if (command == "intake")
            return orvanta::tool::runIntake(args);
        if (command == "feedback")
            return orvanta::tool::runFeedback(args);
        if (command == "serve")
            return orvanta::headless::runServe(args);
        if (command == "set-password")
            return orvanta::tool::runSetPassword(args);
        if (command == "settings")
            return orvanta::tool::runSettings(args);
        if (command == "status")
            return orvanta::tool::runStatus(args);
        if (command == "check")
            return orvanta::tool::runCheck(args);
        orvanta::platform::stderrLine("unknown command: " + command);
        std::cerr << kUsage;
        return 2;
    } catch (const orvanta::cli::UsageError& e) {
        orvanta::platform::stderrLine(e.message);
        // A monitor reads 2 from a plugin as CRITICAL; a call it cannot
        // understand is UNKNOWN (3) by the plugin convention.
        return command == "status" || command == "check" ? 3 : 2;
    } catch (const std::exception& e) {
        if (command != "check")
            throw;
        // The check itself could not run: no verdict on the link.
        orvanta::platform::stderrLine("check cannot run: " + std::string(e.what()));
        return 3;
    }
}
