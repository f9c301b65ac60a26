#include "platform/state_folder.h"

#include <cstdlib>

namespace orvanta::platform {

std::optional<std::filesystem::path> stateFolder()
{
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "orvanta";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state" / "orvanta";
    return std::nullopt;
}

std::optional<std::filesystem::path> configFolder()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "orvanta";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "orvanta";
    return std::nullopt;
}

}  // namespace orvanta::platform
