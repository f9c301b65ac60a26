#include "tools/orvanta-tool/unit_option.h"

#include <algorithm>
#include <clocale>
#include <fstream>
#include <iterator>

#include "cli/command_line.h"
#include "cli/environment_file.h"
#include "cli/link_options.h"
#include "platform/ascii_case.h"
#include "platform/journal_stdout.h"
#include "platform/user_account.h"

namespace orvanta::tool {
namespace {

// The link's own knobs that a unit never has, unless its NAME.env gives them.
constexpr const char* kOwnKnobs[] = {"ORVANTA_LOCK_DIR", "ORVANTA_DB_PASSWORD", "ORVANTA_SOAP_PASSWORD",
                                     "ORVANTA_MINUTE_MS"};
// Every variable a unit's link reads: its serve options, its knobs, where its
// files and ODBC configuration are, the proxy, the clock and the language.
constexpr const char* kReadVariables[] = {"ORVANTA_SERVE_OPTIONS",
                                          "ORVANTA_LOCK_DIR",
                                          "ORVANTA_DB_PASSWORD",
                                          "ORVANTA_SOAP_PASSWORD",
                                          "ORVANTA_MINUTE_MS",
                                          "ORVANTA_INSTANCE",
                                          "XDG_CONFIG_HOME",
                                          "XDG_STATE_HOME",
                                          "XDG_RUNTIME_DIR",
                                          "HOME",
                                          "ODBCINI",
                                          "ODBCSYSINI",
                                          "http_proxy",
                                          "https_proxy",
                                          "HTTPS_PROXY",
                                          "no_proxy",
                                          "NO_PROXY",
                                          "all_proxy",
                                          "ALL_PROXY",
                                          "TZ",
                                          "LANG",
                                          "LANGUAGE",
                                          "TMPDIR"};

}  // namespace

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
    for (const char* name : kOwnKnobs)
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
            variables = cli::readEnvironmentFile(unit.optionsFile, [](const std::string& line) {
                platform::stderrLine("warning: " + line + ", and so does this run", false);
            });
        } catch (const cli::UsageError& e) {
            if (!std::ifstream(unit.optionsFile).good())
                throw cli::UsageError{e.message + " (the unit reads it as root: make it root:orvanta 0640)"};
            throw;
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
    // The program took the caller's locale at its start; the unit's (LC_ALL=C.UTF-8,
    // or its NAME.env's) is what its drivers convert text with.
    std::setlocale(LC_ALL, "");
    // What serve would refuse, the unit's start refuses: a trial must not take it.
    for (size_t i = 0; i < serveOptions.size(); ++i) {
        const std::string& word = serveOptions[i];
        if (!cli::isLinkOption(word, cli::kServeOptions) || i + 1 == serveOptions.size())
            throw cli::UsageError{unit.optionsFile.string() + ": serve takes "
                                  + cli::linkOptionsSaid(cli::kServeOptions) + " in ORVANTA_SERVE_OPTIONS, not " + word
                                  + "; the unit would not start"};
        ++i;
    }
    args = withServeOptions ? serveOptions : std::vector<std::string>{};
    args.insert(args.end(), rest.begin(), rest.end());
    return unit;
}

std::vector<std::string> unitServeArguments(std::vector<std::string> args)
{
    const auto unit = takeUnitOption(args, true);
    if (!unit)
        return args;
    requireUnitUser(*unit);
    args.insert(args.begin(), {"--settings", unit->settingsFile.string()});
    return args;
}

std::vector<std::pair<std::string, std::string>> unreadUnitVariables(const shell::UnitRun& unit)
{
    std::vector<std::pair<std::string, std::string>> unread;
    std::error_code ec;
    if (unit.optionsFile.empty() || !std::filesystem::exists(unit.optionsFile, ec))
        return unread;
    for (const auto& [name, value] : cli::readEnvironmentFile(unit.optionsFile))
        if (!name.starts_with("LC_")
            && std::none_of(std::begin(kReadVariables), std::end(kReadVariables),
                            [&](const char* known) { return name == known; }))
            unread.emplace_back(name, platform::nearestIgnoringAsciiCase(name, kReadVariables));
    return unread;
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
