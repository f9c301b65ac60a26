#pragma once

#include <filesystem>
#include <optional>

namespace orvanta::platform {

// The user's state folder of the link: $XDG_STATE_HOME/orvanta, or
// ~/.local/state/orvanta when that is unset; nothing when neither
// XDG_STATE_HOME nor HOME is set. Windows: orvanta in the user's local
// application-data folder (%LOCALAPPDATA%). Each caller decides what
// nothing means.
std::optional<std::filesystem::path> stateFolder();

// The user's configuration folder of the link: $XDG_CONFIG_HOME/orvanta, or
// ~/.config/orvanta; nothing when neither is set. Windows: the state folder.
std::optional<std::filesystem::path> configFolder();

}  // namespace orvanta::platform
