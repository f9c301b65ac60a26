#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvanta::config {

// The password key kept in the desktop's Secret Service (made there on first
// use), when a session bus is there and the default collection is unlocked;
// nothing otherwise. Never prompts: the link runs unattended.
std::optional<std::array<std::uint8_t, 32>> secretServiceKey();

}  // namespace orvanta::config
