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
    // One fixed key.
    explicit PasswordProtector(const Key& key);
    // The user's key. The key file is the one key: new passwords go under it,
    // and it is made (atomically, so racing first starts agree) only when
    // neither the file nor the other source holds a key; a key found only in
    // the other source is copied into the file. Opening tries both, so a
    // password protected in one kind of session opens in any other. Nothing is
    // looked up before the first password is opened or protected; what is found
    // then holds for this protector's life, so a process that runs on makes one
    // per load to see a key made or changed since.
    PasswordProtector(std::filesystem::path keyFile, std::shared_ptr<KeySource> secrets);

    // The key file under $XDG_CONFIG_HOME (~/.config) and the Secret Service.
    static PasswordProtector forCurrentUser();
    // That key file: $XDG_CONFIG_HOME (~/.config)/orvanta/password.key.
    static std::filesystem::path currentUserKeyFile();

    // What is wrong with a key file, in words naming it: not there, not a
    // whole key (cut short, empty or damaged), unreadable; `exposed` set when
    // users other than its owner may read it. Empty when it holds a whole key.
    static std::string keyFileFault(const std::filesystem::path& keyFile, bool* exposed = nullptr);

    static constexpr const char* kMarker = "ORVP1:";
    static bool looksProtected(const std::string& text);

    // Throws when no key can be found, made or kept.
    std::string protect(const std::string& password) const;
    // The password, or nothing when the text has the marker but does not open
    // under any key the user has (another user's key, another machine,
    // tampered with).
    std::optional<std::string> unprotect(const std::string& text) const;
    // Whether the text opens under the key protect() would use: then it need
    // not be protected afresh.
    bool underCurrentKey(const std::string& text) const;

private:
    struct Keys;
    std::shared_ptr<Keys> keys_;
};

}  // namespace orvanta::config
