#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/secret_service_key.h"

namespace orvanta::config {

// Keeps the two passwords out of the settings file in clear: secretbox
// (libsodium) under a per-user key, written as "ORVP1:" + base64(nonce ‖
// ciphertext), which the file's escaping carries unchanged.
class PasswordProtector {
public:
    using Key = PasswordKey;
    explicit PasswordProtector(const Key& key);
    // The user's key from the key file and the other key source.
    PasswordProtector(const std::filesystem::path& keyFile, const std::shared_ptr<KeySource>& secrets);

    // The per-user key: from the desktop's Secret Service when one is reachable
    // and unlocked, else from a key file (mode 0600) in the user's
    // configuration folder, made on first use; a line on standard error says so.
    static PasswordProtector forCurrentUser();

    static constexpr const char* kMarker = "ORVP1:";
    static bool looksProtected(const std::string& text);

    std::string protect(const std::string& password) const;
    // The password, or nothing when the text has the marker but does not open
    // (another user's key, another machine, tampered with).
    std::optional<std::string> unprotect(const std::string& text) const;

private:
    Key key_;
};

}  // namespace orvanta::config
