#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace orvanta::tool {

// "call [--endpoint URL] [--ca-file FILE] OPERATION LOGIN PASSWD [ARG]"; returns the exit code.
int runCall(const std::vector<std::string>& args);

}  // namespace orvanta::tool
