#include "tools/orvanta-tool/set_password_command.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/command_line.h"
#include "config/password_protector.h"
#include "config/settings_catalog.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "platform/console.h"
#include "platform/journal_stdout.h"
#include "tools/orvanta-tool/call_command.h"
#include "tools/orvanta-tool/settings_write_back.h"
#include "tools/orvanta-tool/unit_option.h"

namespace orvanta::tool {
namespace {

const char* const kUsage = "usage: orvanta-tool set-password FILE|--instance NAME|--service P_PASWOORD|SoapWachtwoord\n"
                           "  the password is typed at the terminal, or given as one line on standard input";

std::optional<std::string> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> typedWithoutEcho(const std::string& prompt)
{
    // Echo goes off before the prompt shows.
    platform::echoInput(false);
    std::cerr << prompt << std::flush;
    const auto line = readLine();
    platform::echoInput(true);
    return line;
}

std::optional<std::string> readPassword(const std::string& name)
{
    if (!platform::quietInputPossible())
        return readLine();
    const auto first = typedWithoutEcho("Password for " + name + ": ");
    if (!first)
        return std::nullopt;
    // Typed blind: a typo would only show when the link fails to log in.
    const auto again = typedWithoutEcho("Again: ");
    if (!again || *again != *first) {
        platform::stderrLine("the two passwords differ; nothing stored");
        return std::nullopt;
    }
    return first;
}

}  // namespace

int runSetPassword(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    // --instance NAME / --service: the unit's settings file under the unit's key, as its user.
    if (const auto unit = takeUnitOption(args, false)) {
        requireUnitUser(*unit);
        args.insert(args.begin(), unit->settingsFile.string());
    }
    if (args.size() != 2 || args[0].starts_with("-"))
        throw cli::UsageError{kUsage};
    const std::filesystem::path file = cli::pathOf(args[0]);
    const std::string& name = args[1];
    if (!config::isPassword(name))
        throw cli::UsageError{"not a password setting: " + name + "\n" + kUsage};

    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        platform::stderrLine(file.string() + ": no settings file there");
        return 1;
    }
    refuseAWrongPath(file);
    try {
        const auto protector = config::PasswordProtector::forCurrentUser();
        config::SettingsStore store(file, protector);
        if (store.readOnly()) {
            platform::stderrLine(file.string() + " is read-only (no write permission for its owner); nothing stored");
            return 1;
        }
        // Writing the file captures every setting: a password that does not
        // open here would be written back empty.
        for (const std::string& other : config::passwordNames()) {
            const std::string stored = store.storedText(other);
            if (other != name && config::PasswordProtector::looksProtected(stored) && !protector.unprotect(stored)) {
                platform::stderrLine(
                    other + " in " + file.string()
                    + " does not open with this user's password key; run set-password as the user the "
                      "link runs as (for the service: orvanta, with its XDG_CONFIG_HOME). Nothing stored.");
                return 1;
            }
        }
        const auto password = readPassword(name);
        if (!password) {
            platform::stderrLine("no password given; nothing stored");
            return 1;
        }
        config::SettingsMap settings;
        store.load(settings);
        settings.set(name, *password);
        store.capture(settings);
        // Read-only was refused above, so the file is written or this throws.
        if (!writeSettingsBack(store))
            return 1;
    } catch (const std::exception& e) {
        platform::stderrLine(e.what());
        return 1;
    }
    std::cerr << name << " stored in " << file.string() << "\n";
    return 0;
}

}  // namespace orvanta::tool
