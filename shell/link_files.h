#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvanta::shell {

// Where a link not run by systemd keeps its health and its daily log: one
// name per settings file, so two links of one user are told apart. The name
// is the file's stem and a short hash of its absolute path.
std::string linkName(const std::filesystem::path& settingsFile);
// The user's state folder/health/<linkName>; nothing without a state folder.
std::optional<std::filesystem::path> healthFileFor(const std::filesystem::path& settingsFile);
// The window's settings file: MorlekOrvanta.xml beside the program.
std::filesystem::path settingsFileBesideProgram();

// The user's state folder/log/<linkName>.
std::filesystem::path logFolderFor(const std::filesystem::path& settingsFile);

}  // namespace orvanta::shell
