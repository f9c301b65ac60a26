#pragma once

#include <optional>
#include <string>

namespace orvanta::platform {

// What a file of the user's holds of a secret. On Linux the secret as it is:
// the file's rights keep it the user's. On Windows sealed by DPAPI for the
// user, so a copy of the file opens for nobody else.
std::string sealForUser(const std::string& secret);  // throws std::runtime_error
// The secret, or nothing when the text does not open for this user.
std::optional<std::string> openSealed(const std::string& sealed);

}  // namespace orvanta::platform
