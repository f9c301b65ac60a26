/*
 * Recognizes settings that fetch trips automatically but do not confirm them, and gives the reason
 * as a Dutch text. One function judges settings already in memory; the other loads a file and
 * passes the result to the first.
 */
#include "tools/orvanta-tool/unconfirmed_intake.h"

#include <system_error>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"

namespace orvanta::tool {

std::optional<std::string> unconfirmedIntake(const config::SettingsRecord& settings)
{
    if (!settings.checked("AutoIn") || settings.checked("AutoBevestigen"))
        return std::nullopt;
    return std::string("AutoIn staat aan maar AutoBevestigen uit: de ritten worden niet bevestigd, dus worden elke "
                       "ronde dezelfde ritten opnieuw opgehaald en geboekt");
}

std::optional<std::string> unconfirmedIntakeIn(const std::filesystem::path& file)
{
    std::error_code ec;
    // With the error code, a missing file or a folder gives no reason instead of an exception.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    try {
        // A key no password opens under: the check boxes load, the passwords stay empty.
        const config::PasswordProtector noKey(config::PasswordProtector::Key{});
        config::SettingsStore store(file, noKey);
        config::SettingsMap settings;
        // The empty callback drops any text load hands it, keeping it out of the status output.
        store.load(settings, [](const std::string&) {});
        return unconfirmedIntake(settings);
    } catch (const std::exception&) {
        // A file that fails to load yields no reason, so the health verdict stands as it was.
        return std::nullopt;
    }
}

}  // namespace orvanta::tool
