#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/link_files.h"

namespace orvanta::tool {

// The link whose files a reading command looks at, and the settings file given for it.
struct ChosenLink {
    shell::LinkFiles files;
    std::filesystem::path settingsGiven;  // --settings FILE; empty otherwise
};

// Takes `--settings FILE` (that link's files in the user's state folder),
// `--instance NAME` or `--service` (the unit's) out of `args`; with none of
// them, the window's own link beside the program. Throws cli::UsageError,
// `usage` added, when more than one is given.
ChosenLink takeLinkChoice(std::vector<std::string>& args, const std::string& usage);

}  // namespace orvanta::tool
