#include "config/password_protector.h"

#include "platform/durable_file.h"
#include "platform/fd_io.h"
#include "platform/journal_stdout.h"
#include "platform/state_folder.h"
#include "platform/user_account.h"
#include "platform/user_seal.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace orvanta::config {
namespace {

void sodiumReady()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

std::filesystem::path keyFilePath()
{
    return platform::configFolder().value_or(std::filesystem::temp_directory_path() / "orvanta") / "password.key";
}

// The key in the file; nothing when there is no file or it does not hold a
// whole key. `opened` (when given) gets the file that was read, if any.
std::optional<PasswordKey> readKeyFile(const std::filesystem::path& path,
                                       std::optional<platform::FileIdentity>* opened = nullptr)
{
    const int fd = platform::openFile(path, platform::OpenFor::Reading);
    if (fd < 0) {
        if (opened && errno != ENOENT)
            throw std::runtime_error(path.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (opened)
        *opened = platform::identityOf(fd);
    // What the file holds is the key as the user's platform seals it (see
    // user_seal.h); a few kilobytes at most.
    std::string held(4097, '\0');
    size_t length = 0;
    bool failed = false;
    while (length < held.size()) {
        const std::int64_t n = platform::readFile(fd, held.data() + length, held.size() - length);
        failed = n < 0;
        if (n <= 0)
            break;
        length += size_t(n);
    }
    platform::closeFile(fd);
    held.resize(length);
    const auto clear = failed ? std::nullopt : platform::openSealed(held);
    if (!clear || clear->size() != PasswordKey().size())
        return std::nullopt;
    PasswordKey key{};
    std::copy(clear->begin(), clear->end(), key.begin());
    return key;
}

// Puts `key` into the key file unless one is there already, and returns the
// key the file holds then. A whole temporary file is linked into place, which
// fails when the name exists: of two first starts racing, the loser reads the
// winner's key instead of replacing it.
PasswordKey keepInKeyFile(const std::filesystem::path& path, const PasswordKey& key)
{
    const auto folder = path.parent_path();
    platform::makePrivateFolder(folder);
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::optional<platform::FileIdentity> seen;
        if (const auto held = readKeyFile(path, &seen))
            return *held;
        if (seen) {
            // The file read holds no whole key: useless to anyone; kept aside
            // rather than removed. Only that file: a key another start linked
            // into place since is whole and stays.
            if (platform::identityAt(path) == seen) {
                std::error_code ec;
                std::filesystem::rename(path, std::filesystem::path(path) += ".damaged", ec);
            }
            continue;
        }
        platform::Replacement linkedIntoPlace;
        linkedIntoPlace.keepExisting = true;
        try {
            if (platform::replaceDurably(path, platform::sealForUser(std::string(key.begin(), key.end())),
                                         linkedIntoPlace))
                return key;
        } catch (const std::exception& e) {
            throw std::runtime_error(path.string() + ": " + e.what());
        }
    }
    throw std::runtime_error(path.string() + ": the key file keeps changing");
}

std::optional<std::string> openWith(const PasswordKey& key, const std::string& text)
{
    if (!PasswordProtector::looksProtected(text))
        return std::nullopt;
    const std::string encoded = text.substr(std::strlen(PasswordProtector::kMarker));
    // Too short to hold a nonce and a tag; also keeps an empty buffer away from libsodium.
    if (encoded.size() < sodium_base64_ENCODED_LEN(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES,
                                                   sodium_base64_VARIANT_ORIGINAL)
                             - 1)
        return std::nullopt;
    std::vector<unsigned char> box(encoded.size());
    size_t length = 0;
    if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::string password(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES, length - crypto_secretbox_NONCEBYTES,
                                   box.data(), key.data())
        != 0)
        return std::nullopt;
    return password;
}

}  // namespace

struct PasswordProtector::Keys {
    std::filesystem::path file;
    std::shared_ptr<KeySource> secrets;
    bool looked = false;
    std::optional<Key> inFile;     // the key new passwords go under
    std::optional<Key> inSecrets;  // may differ from the file's where an earlier version let them drift apart

    void look()
    {
        if (looked)
            return;
        looked = true;
        inFile = readKeyFile(file);
        if (secrets)
            inSecrets = secrets->find();
        if (!inFile && inSecrets) {
            try {
                inFile = keepInKeyFile(file, *inSecrets);
            } catch (const std::exception& e) {
                platform::stderrLine("orvanta: the password key could not be kept in " + std::string(e.what()));
            }
        }
    }

    Key current()
    {
        look();
        if (inFile)
            return *inFile;
        Key fresh;
        randombytes_buf(fresh.data(), fresh.size());
        try {
            inFile = keepInKeyFile(file, fresh);
        } catch (const std::exception& e) {
            // No key file can be made here (a read-only configuration folder).
            if (inSecrets)
                return *inSecrets;
            if (secrets && secrets->keep(fresh)) {
                platform::stderrLine("orvanta: the password key is kept in the Secret Service only; "
                                     + std::string(e.what()));
                inSecrets = fresh;
                return fresh;
            }
            throw std::runtime_error("no password key can be kept: " + std::string(e.what()));
        }
        if (*inFile == fresh) {
            const bool kept = secrets && secrets->keep(fresh);
            if (kept)
                inSecrets = fresh;
            std::cerr << "orvanta: a new password key was made in " << file.string()
                      << (kept ? " and kept in the Secret Service too" : "") << std::endl;
        }
        return *inFile;
    }
};

PasswordProtector::PasswordProtector(const Key& key) : keys_(std::make_shared<Keys>())
{
    sodiumReady();
    keys_->looked = true;
    keys_->inFile = key;
}

PasswordProtector::PasswordProtector(std::filesystem::path keyFile, std::shared_ptr<KeySource> secrets)
    : keys_(std::make_shared<Keys>())
{
    sodiumReady();
    keys_->file = std::move(keyFile);
    keys_->secrets = std::move(secrets);
}

PasswordProtector PasswordProtector::forCurrentUser()
{
    return PasswordProtector(keyFilePath(), secretServiceKeySource());
}

std::string PasswordProtector::keyFileFault(const std::filesystem::path& keyFile, bool* exposed)
{
    std::error_code ec;
    if (!std::filesystem::exists(keyFile, ec))
        return "the password key " + keyFile.string() + " is not there";
    if (exposed)
        *exposed = platform::othersMayRead(keyFile);
    try {
        if (!readKeyFile(keyFile))
            return "the password key " + keyFile.string() + " holds "
                 + std::to_string(std::filesystem::file_size(keyFile, ec)) + " bytes, not a key of "
                 + std::to_string(PasswordKey().size()) + " (cut short, emptied or damaged)";
    } catch (const std::exception& e) {
        return "the password key cannot be read: " + std::string(e.what());
    }
    return {};
}

std::filesystem::path PasswordProtector::currentUserKeyFile()
{
    return keyFilePath();
}

bool PasswordProtector::looksProtected(const std::string& text)
{
    return text.rfind(kMarker, 0) == 0;
}

std::string PasswordProtector::protect(const std::string& password) const
{
    const Key key = keys_->current();
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), box.data(),
                          key.data());
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return kMarker + text;
}

std::optional<std::string> PasswordProtector::unprotect(const std::string& text) const
{
    if (!looksProtected(text))
        return std::nullopt;
    keys_->look();
    if (keys_->inFile)
        if (auto clear = openWith(*keys_->inFile, text))
            return clear;
    if (keys_->inSecrets && keys_->inSecrets != keys_->inFile)
        return openWith(*keys_->inSecrets, text);
    return std::nullopt;
}

bool PasswordProtector::underCurrentKey(const std::string& text) const
{
    keys_->look();
    return keys_->inFile && openWith(*keys_->inFile, text).has_value();
}

}  // namespace orvanta::config
