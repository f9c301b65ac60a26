#include "tools/orvanta-tool/job_options.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "config/password_protector.h"
#include "config/settings_store.h"
#include "platform/journal_stdout.h"
#include "service/soap_client.h"
#include "tools/orvanta-tool/call_command.h"

namespace orvanta::tool {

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

void JobOptions::applyTo(jobs::DatabaseConnections& connections) const
{
    if (!planningOdbc.empty())
        connections.setPlanningDatabaseForTests(planningOdbc);
    if (statementLimit) {
        connections.planningConnection().setStatementTimeout(*statementLimit);
        connections.rideConnection().setStatementTimeout(*statementLimit);
    }
}

JobOptions parseJobOptions(const std::vector<std::string>& args)
{
    JobOptions o;
    // The settings file first, whatever the order on the line; NAME=VALUE pairs override it.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--settings")
            continue;
        try {
            const auto protector = config::PasswordProtector::forCurrentUser();
            config::SettingsStore store(args[i + 1], protector);
            store.load(o.settings, [](const std::string& line) { platform::stderrLine(line); });
        } catch (const std::exception& e) {
            throw cli::UsageError{e.what()};
        }
    }
    for (const auto& [name, variable] : kPasswordVariables)
        if (const char* value = std::getenv(variable))
            o.settings.set(name, value);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--settings") {
            cli::optionValue(args, i);  // read above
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
        } else if (a.starts_with("--")) {
            throw cli::UsageError{"unknown option: " + a};
        } else {
            for (const auto& [name, variable] : kPasswordVariables)
                if (a.starts_with(std::string(name) + "="))
                    platform::stderrLine("warning: " + std::string(name)
                                         + " on the command line can be read by every user "
                                           "of this machine (ps); give it in the environment as "
                                         + variable);
            try {
                o.settings.assign(a);
            } catch (const std::invalid_argument& e) {
                throw cli::UsageError{e.what()};
            }
        }
    }
    return o;
}

}  // namespace orvanta::tool
