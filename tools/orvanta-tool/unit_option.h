#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/link_files.h"

namespace orvanta::tool {

// Takes `--instance NAME` (orvanta@NAME) or `--service` (orvanta.service) out
// of `args`. With one of them the command runs as that unit runs its link:
// the unit's environment is put in place for this process (the password key,
// the state and log folders, its umask), then the variables of its NAME.env, and the
// unit's serve options (ORVANTA_SERVE_OPTIONS there) go before the rest of
// `args` when `withServeOptions`. Throws cli::UsageError for a name that is no
// instance, both options, or an options file that cannot be read.
std::optional<shell::UnitRun> takeUnitOption(std::vector<std::string>& args, bool withServeOptions);

// serve's arguments for `serve --instance NAME` / `--service`: the unit's start
// by hand (its environment, its settings file, its serve options); `args` as
// they are without either option.
std::vector<std::string> unitServeArguments(std::vector<std::string> args);

// The variables of the unit's NAME.env that the link does not read, each with
// the nearest name it does read; none without the file.
std::vector<std::pair<std::string, std::string>> unreadUnitVariables(const shell::UnitRun& unit);

// A run that writes the unit's files must be the unit's user: root would
// leave a key, a health state or a day's log that the service cannot change.
// Throws cli::UsageError naming the user to run as.
void requireUnitUser(const shell::UnitRun& unit);

}  // namespace orvanta::tool
