#pragma once

#include <filesystem>
#include <optional>

namespace orvanta::platform {

// The user's state folder of the link: $XDG_STATE_HOME/orvanta, or
// ~/.local/state/orvanta when that is unset; nothing when neither
// XDG_STATE_HOME nor HOME is set. Each caller decides what that means.
std::optional<std::filesystem::path> stateFolder();

}  // namespace orvanta::platform
