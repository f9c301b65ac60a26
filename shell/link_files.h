#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::shell {

// Where one link keeps what it says and how it fares: its settings file, its
// health state (for `orvanta-tool status`) and the folder of its day's log.
struct LinkFiles {
    std::filesystem::path settingsFile;
    std::optional<std::filesystem::path> healthFile;  // none: no state folder to keep it in
    std::filesystem::path logFolder;
    // The trip journal, beside the health state.
    std::optional<std::filesystem::path> journalFile;
};

// Reads one environment variable (nothing when unset).
using Environment = std::function<std::optional<std::string>(const std::string&)>;
// The process's own environment.
std::optional<std::string> processEnvironment(const std::string& name);

// A link's files as the environment sets them. Under systemd the unit's own
// folders: the health in the StateDirectory= entry of the instance that
// ORVANTA_INSTANCE names (the one ending in instance/NAME), else in the last
// entry; the day's log in that instance's LogsDirectory= entry, else in the
// first. Otherwise the user's state folder, one name per settings file
// (linkName), so two links of one user are told apart.
LinkFiles linkFiles(const std::filesystem::path& settingsFile, const Environment& environment = processEnvironment);

// A link's files in the user's state folder, whatever the environment says
// of a unit's folders: the window's, and `status --settings`.
LinkFiles userLinkFiles(const std::filesystem::path& settingsFile);

// The file's stem and a short hash of its absolute path.
std::string linkName(const std::filesystem::path& settingsFile);
// The window's settings file: MorlekOrvanta.xml beside the program.
std::filesystem::path settingsFileBesideProgram();

// How a unit runs its link: orvanta.service (no instance) or orvanta@NAME.
// Its settings file, the file of its serve options and the environment
// systemd gives it, so that a command run by hand finds the same key,
// health and log folders as the unit. Every path lies under ORVANTA_ROOT
// when that is set (a copy of the machine's folders elsewhere), else under /.
struct UnitRun {
    std::string instance;                // "" for orvanta.service
    std::filesystem::path settingsFile;  // /etc/orvanta/MorlekOrvanta.xml, /etc/orvanta/NAME.xml
    std::filesystem::path optionsFile;   // /etc/orvanta/NAME.env (an instance's only)
    std::filesystem::path stateRoot;     // /var/lib/orvanta
    std::vector<std::pair<std::string, std::string>> environment;

    // The unit's environment first, then the process's own.
    Environment lookup() const;
    // linkFiles() as the unit sees them.
    LinkFiles files() const { return linkFiles(settingsFile, lookup()); }
};
UnitRun unitRun(const std::string& instance = {});

// Whether `name` can be an instance's own folder name: any name systemd
// takes as an instance (in its escaped form, as `systemctl` shows it: "a:b",
// "cust\x20b") but "", "." and "..", which are no folder of their own.
bool isInstanceName(const std::string& name);
// An instance as an operator names it: NAME, or the whole unit name
// orvanta@NAME.service. Empty when it is no instance name.
std::string instanceNamed(const std::string& argument);

}  // namespace orvanta::shell
