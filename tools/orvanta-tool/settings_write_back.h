#pragma once

#include <filesystem>

namespace orvanta::config {
class SettingsStore;
}

namespace orvanta::tool {

// Writes what the store captured back to its file for a command that changes
// settings: a notice (the file was put aside, say) goes to standard error, a
// failure too. Returns false when the file was not written.
bool writeSettingsBack(const config::SettingsStore& store);

// Refuses a path that is not a settings file's before a command changes it: a
// mistyped folder is not made, a dangling link is not filled in, another
// program's XML is not turned into a settings file. Throws cli::UsageError;
// nothing is touched.
void refuseAWrongPath(const std::filesystem::path& file);

}  // namespace orvanta::tool
