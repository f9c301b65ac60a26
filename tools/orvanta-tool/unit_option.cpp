#include "tools/orvanta-tool/unit_option.h"

#include "cli/command_line.h"
#include "cli/environment_file.h"
#include "platform/user_account.h"

namespace orvanta::tool {

std::optional<shell::UnitRun> takeUnitOption(std::vector<std::string>& args, bool withServeOptions)
{
    std::optional<std::string> instance;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--instance" && a != "--service") {
            rest.push_back(a);
            continue;
        }
        if (instance)
            throw cli::UsageError{"one of --instance and --service"};
        if (a == "--service") {
            instance = "";
            continue;
        }
        const std::string& argument = cli::optionValue(args, i);
        instance = shell::instanceNamed(argument);
        if (instance->empty())
            throw cli::UsageError{"not an instance name: " + argument};
    }
    if (!instance)
        return std::nullopt;
    shell::UnitRun unit = shell::unitRun(*instance);
    platform::restrictNewFiles();  // the units' UMask=: what this run makes, the service can read and others cannot
    // The link's own knobs that a unit never has, unless its NAME.env gives them.
    for (const char* name : {"ORVANTA_LOCK_DIR", "ORVANTA_DB_PASSWORD", "ORVANTA_SOAP_PASSWORD", "ORVANTA_MINUTE_MS"})
        platform::unsetEnvironment(name);
    // As systemd does: Environment= first, the EnvironmentFile= over it.
    for (const auto& [name, value] : unit.environment)
        platform::setEnvironment(name, value);
    std::vector<std::string> serveOptions;
    // Only a run of the unit's link needs its NAME.env (status and settings do
    // not): systemd reads it as root, an operator's user may not.
    std::error_code ec;
    if (withServeOptions && !unit.optionsFile.empty() && std::filesystem::exists(unit.optionsFile, ec)) {
        std::vector<std::pair<std::string, std::string>> variables;
        try {
            variables = cli::readEnvironmentFile(unit.optionsFile);
        } catch (const cli::UsageError& e) {
            throw cli::UsageError{e.message + " (the unit reads it as root: make it root:orvanta 0640)"};
        }
        for (const auto& [name, value] : variables) {
            platform::setEnvironment(name, value);
            if (name == "ORVANTA_SERVE_OPTIONS")
                serveOptions = cli::splitWords(value);
        }
    } else if (ec) {
        throw cli::UsageError{"cannot look for " + unit.optionsFile.string() + " (" + ec.message()
                              + "); run this as the unit's user"};
    }
    // What serve would refuse, the unit's start refuses: a trial must not take it.
    for (size_t i = 0; i < serveOptions.size(); ++i) {
        const std::string& word = serveOptions[i];
        if ((word != "--service-host" && word != "--endpoint" && word != "--ca-file") || i + 1 == serveOptions.size())
            throw cli::UsageError{unit.optionsFile.string()
                                  + ": serve takes --service-host HOST, --endpoint URL and "
                                    "--ca-file FILE in ORVANTA_SERVE_OPTIONS, not "
                                  + word + "; the unit would not start"};
        ++i;
    }
    args = withServeOptions ? serveOptions : std::vector<std::string>{};
    args.insert(args.end(), rest.begin(), rest.end());
    return unit;
}

void requireUnitUser(const shell::UnitRun& unit)
{
    const auto owner = platform::ownerOtherThanRoot(unit.stateRoot);
    if (!owner)
        return;
    const std::string& user = *owner;
    throw cli::UsageError{unit.stateRoot.string() + " belongs to " + user
                          + "; run this as that user, as the unit does: "
                            "runuser -u "
                          + user + " -- orvanta-tool ..."};
}

}  // namespace orvanta::tool
