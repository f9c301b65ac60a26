#include "tools/orvanta-tool/job_options.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "cli/command_line.h"
#include "config/settings_catalog.h"
#include "config/settings_map.h"
#include "platform/journal_stdout.h"
#include "service/soap_client.h"
#include "tools/orvanta-tool/unit_option.h"

namespace orvanta::tool {

const char* const kJobUsage =
    "usage: orvanta-tool intake|feedback status|invoice [--settings FILE | --instance NAME | --service]\n"
    "       [--service-host HOST] [--endpoint URL] [--ca-file FILE] [--planning-odbc STRING]\n"
    "       [--statement-limit SECONDS] [NAME=VALUE ...]";

// Each password's environment variable: unlike the command line, which `ps`
// shows to every user, a process's environment is readable only by its user.
constexpr std::pair<const char*, const char*> kPasswordVariables[] = {
    {"P_PASWOORD", "ORVANTA_DB_PASSWORD"},
    {"SoapWachtwoord", "ORVANTA_SOAP_PASSWORD"},
};

std::shared_ptr<service::WebServiceSoap> JobOptions::makeClient() const
{
    return service::GetWebServiceSoap(endpoint, std::make_shared<service::SoapClient>(transport));
}

void JobOptions::applyOverrides(config::WritableSettings& settings) const
{
    config::SettingsMap changed;
    // The environment goes first, so a password also given as NAME=VALUE replaces it below. A
    // variable that is set but empty still counts and sets an empty password; only an unset one is
    // passed over.
    for (const auto& [name, variable] : kPasswordVariables)
        if (const char* value = std::getenv(variable))
            settings.setText(name, value);
    for (const std::string& a : assignments) {
        changed.assign(a);  // checked by parseJobOptions
        // The name ends at the first equals sign, so P_SQLSERVER=host,1433 gives P_SQLSERVER. Its
        // kind then picks the matching setter, with changed serving to read the text as that kind.
        // The lookup is used without a null test, so the name must be a known one.
        const std::string name = a.substr(0, a.find('='));
        switch (config::findSetting(name)->kind) {
        case config::SettingKind::Lines: settings.setLines(name, changed.lines(name)); break;
        case config::SettingKind::Check: settings.setChecked(name, changed.checked(name)); break;
        case config::SettingKind::Choice: settings.setChoice(name, changed.choice(name)); break;
        default: settings.setText(name, changed.text(name));
        }
    }
}

JobOptions parseJobOptions(std::vector<std::string> args, const char* usage)
{
    JobOptions o;
    o.unit = takeUnitOption(args, true);
    if (o.unit)
        o.settingsFile = o.unit->settingsFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--settings") {
            if (o.unit)
                throw cli::UsageError{"one of --settings, --instance and --service"};
            o.settingsFile = cli::pathOf(cli::optionValue(args, i));
        } else if (a == "--service-host") {
            cli::useServiceHostOption(cli::optionValue(args, i));
        } else if (a == "--endpoint") {
            o.endpoint = cli::optionValue(args, i);
        } else if (a == "--ca-file") {
            cli::addCaFile(o.transport, cli::optionValue(args, i));
        } else if (a == "--planning-odbc") {
            o.planningOdbc = cli::optionValue(args, i);
        } else if (a == "--statement-limit") {
            o.statementLimit = std::chrono::seconds(cli::wholeNumberOption(a, cli::optionValue(args, i), 1, 3600));
        } else if (a == "--help" || a == "-h") {
            throw cli::UsageError{usage};
        } else if (a.starts_with("--")) {
            throw cli::UsageError{"unknown option: " + a + "\n" + usage};
        } else {
            for (const auto& [name, variable] : kPasswordVariables)
                if (a.starts_with(std::string(name) + "="))
                    platform::stderrLine("warning: " + std::string(name)
                                         + " on the command line can be read by every user "
                                           "of this machine (ps); give it in the environment as "
                                         + variable);
            try {
                config::SettingsMap().assign(a);  // refused here, before anything runs
            } catch (const std::invalid_argument& e) {
                throw cli::UsageError{e.what()};
            }
            o.assignments.push_back(a);
        }
    }
    return o;
}

}  // namespace orvanta::tool
