#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// "set-password FILE P_PASWOORD|SoapWachtwoord": stores one password
// protected in a settings file, read from the terminal without echo or as one
// line from standard input; returns the exit code. Throws cli::UsageError.
int runSetPassword(const std::vector<std::string>& args);

}  // namespace orvanta::tool
