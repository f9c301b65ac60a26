#pragma once

#include <string>

namespace orvanta::platform {

// A name this process's own executable file can be read by, UTF-8:
// /proc/self/exe on Linux, the module's path (GetModuleFileNameW) on Windows.
std::string executablePath();

}  // namespace orvanta::platform
