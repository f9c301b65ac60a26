#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvanta::platform {

// The user this process runs as, by name (Linux: "uid N" when it has none).
std::string currentUserName();

// Whether this user can make files in the existing folder: empty when it can,
// else the system's reason.
std::string whyFolderNotWritable(const std::filesystem::path& folder);

// What a service's unit gives its process, for a run that acts as it: files
// made from now on readable by the service's group and nobody else
// (Linux: umask 0027; Windows: the folders' rights already say it), and
// environment variables set or removed.
void restrictNewFiles();
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// Whether users other than its owner may read the file (Linux: any group or
// other right; never on Windows, where a secret's file is sealed for its user).
bool othersMayRead(const std::filesystem::path& file);

// Run as root, a file of another user's: that user's name (the unit's user);
// nothing otherwise, and never on Windows, which has no root.
std::optional<std::string> ownerOtherThanRoot(const std::filesystem::path& file);

}  // namespace orvanta::platform
