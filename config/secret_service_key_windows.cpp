#include "config/secret_service_key.h"

namespace orvanta::config {

// Windows has no Secret Service: the key file itself holds the key sealed by
// DPAPI for the user (platform/user_seal.h), so no second place is needed.
std::shared_ptr<KeySource> secretServiceKeySource()
{
    return nullptr;
}

}  // namespace orvanta::config
