#pragma once

namespace orvanta::config {
class SettingsStore;
}

namespace orvanta::tool {

// Writes what the store captured back to its file for a command that changes
// settings: a notice (the file was put aside, say) goes to standard error, a
// failure too. Returns false when the file was not written.
bool writeSettingsBack(const config::SettingsStore& store);

}  // namespace orvanta::tool
