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

// Where the units keep their state (StateDirectory=): orvanta.service's
// health lies in it, an instance's in instance/<its name>/.
inline constexpr const char* kServiceStateFolder = "/var/lib/orvanta";

// Whether `name` can be an instance's own folder name: any name systemd
// takes as an instance (in its escaped form, as `systemctl` shows it: "a:b",
// "cust\x20b") but "", "." and "..", which are no folder of their own.
bool isInstanceName(const std::string& name);
// The health file of orvanta.service (no name) or of the instance `name`.
std::filesystem::path unitHealthFile(const std::string& instance = {});

}  // namespace orvanta::shell
