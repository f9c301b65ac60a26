#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/settings_record.h"

namespace orvanta::tool {

// Automatic intake without confirmation: the service offers every trip it
// sent again, so each run fetches and books the same trips once more and
// "geboekt" counts them every time. The reason, when the settings are so.
std::optional<std::string> unconfirmedIntake(const config::SettingsRecord& settings);

// The same for a settings file as it is now; nothing when it cannot be read.
// No password key is looked up: a monitor's user has none.
std::optional<std::string> unconfirmedIntakeIn(const std::filesystem::path& file);

}  // namespace orvanta::tool
