#pragma once

#include <optional>
#include <string>

namespace orvanta::platform {

// The system's hashed folder of trusted CAs, kept besides CAs given in
// memory (which replace libcurl's default bundle): /etc/ssl/certs where it
// is there. Windows: none; Schannel asks the system store itself, and with a
// CA given in memory trusts that alone.
std::optional<std::string> systemCaFolder();

}  // namespace orvanta::platform
