#include "platform/user_seal.h"

namespace orvanta::platform {

std::string sealForUser(const std::string& secret)
{
    return secret;
}

std::optional<std::string> openSealed(const std::string& sealed)
{
    return sealed;
}

}  // namespace orvanta::platform
