#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace orvanta::config {

using PasswordKey = std::array<std::uint8_t, 32>;

// A place besides the key file that may hold the user's password key.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The key held there; nothing when there is none or the place cannot be
    // reached now (no session bus, a locked collection).
    virtual std::optional<PasswordKey> find() = 0;
    // Keeps the key there; false when that cannot be done now.
    virtual bool keep(const PasswordKey& key) = 0;
};

// The desktop's Secret Service. Never prompts: the link runs unattended, so a
// locked collection counts as unreachable.
std::shared_ptr<KeySource> secretServiceKeySource();

}  // namespace orvanta::config
