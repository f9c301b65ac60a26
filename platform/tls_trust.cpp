#include "platform/tls_trust.h"

#include <filesystem>

namespace orvanta::platform {

std::optional<std::string> systemCaFolder()
{
    std::error_code ec;
    if (std::filesystem::is_directory("/etc/ssl/certs", ec))
        return "/etc/ssl/certs";
    return std::nullopt;
}

}  // namespace orvanta::platform
