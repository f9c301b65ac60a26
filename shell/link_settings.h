#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/settings_map.h"
#include "config/writable_settings.h"

namespace orvanta::shell {

// A settings file read whole into fresh settings (the defaults, then the
// file), for a link that does not write its file back (serve, a trial run).
struct SettingsFromFile {
    config::SettingsMap settings;
    std::vector<std::string> unopened;  // passwords stored protected that did not open: loaded empty
    // Each setting's text as the file holds it, for those it holds (lists: their lines are in `settings`).
    std::map<std::string, std::string, std::less<>> stored;
    bool holdsSettings = false;  // see config::SettingsStore::holdsSettings
};
// Throws config::SettingsFileError with the reason when the file is missing or does not load.
// The password key is looked up afresh, so one that set-password made since the last load is found.
SettingsFromFile readSettingsFile(const std::filesystem::path& file,
                                  const std::function<void(const std::string&)>& log = {});

}  // namespace orvanta::shell
