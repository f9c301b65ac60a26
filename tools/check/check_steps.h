#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/link_settings.h"
#include "tools/check/check_report.h"
#include "tools/orvanta-tool/job_options.h"

namespace orvanta::tool {

// What the check's steps share: the link as its options name it, and its
// settings once they load.
struct CheckedLink {
    JobOptions options;
    std::filesystem::path settingsFile;
    std::optional<shell::SettingsFromFile> loaded;  // none: the file did not load
    // How long one database statement may take here: short, so that a step
    // that waits on a silent database still ends within its bound.
    std::chrono::seconds statementLimit{10};
    // A file database's folder, once the database step found it.
    std::filesystem::path databaseFolder;
};

// The user this process runs as, by name.
std::string currentUser();
// The parts, one after the other with `between` between them.
std::string joined(const std::vector<std::string>& parts, const char* between = ", ");

// 1. The file loads, every value means something, no combination leaves the link idle.
void checkSettings(CheckedLink& link, CheckReport& report);
// 1a. A unit's NAME.env names only variables the link reads.
void checkUnitOptions(const CheckedLink& link, CheckReport& report);
// 2. Each password opens with this user's key, or is empty.
void checkPasswords(const CheckedLink& link, CheckReport& report);
// 3. The dispatch database: defined, reached, its tables and columns, ride numbers, the write lock.
void checkDatabase(CheckedLink& link, CheckReport& report);
// 4. The folders the link writes: its health, its day's log, its lock files.
void checkFolders(const CheckedLink& link, CheckReport& report);
// 5. The customer's service: the host, its certificate, a trip request with the link's login.
void checkService(const CheckedLink& link, CheckReport& report);

}  // namespace orvanta::tool
