#include "platform/tls_trust.h"

namespace orvanta::platform {

std::optional<std::string> systemCaFolder()
{
    return std::nullopt;
}

}  // namespace orvanta::platform
