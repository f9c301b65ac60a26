#include "shell/link_settings.h"

#include "config/password_protector.h"
#include "config/settings_catalog.h"
#include "config/settings_store.h"

namespace orvanta::shell {

SettingsFromFile readSettingsFile(const std::filesystem::path& file, const std::function<void(const std::string&)>& log)
{
    if (!std::filesystem::is_regular_file(file))
        throw config::SettingsFileError("settings file not found: " + file.string());
    const auto protector = config::PasswordProtector::forCurrentUser();
    config::SettingsStore store(file, protector);
    SettingsFromFile loaded;
    loaded.holdsSettings = store.holdsSettings();
    store.load(loaded.settings, log);
    for (const std::string& name : config::passwordNames())
        if (const std::string stored = store.storedText(name); loaded.settings.text(name).empty()
                                                               && config::PasswordProtector::looksProtected(stored)
                                                               && !protector.unprotect(stored))
            loaded.unopened.push_back(name);
    for (const config::SettingInfo& s : config::settingsCatalog())
        if (auto value = store.storedValue(s.name))
            loaded.stored.emplace(s.name, std::move(*value));
    return loaded;
}

}  // namespace orvanta::shell
