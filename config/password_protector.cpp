#include "config/password_protector.h"

#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "config/secret_service_key.h"

namespace orvanta::config {
namespace {

void sodiumReady()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

std::filesystem::path keyFilePath()
{
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = std::filesystem::temp_directory_path();
    return base / "orvanta" / "password.key";
}

std::optional<PasswordProtector::Key> readKeyFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    PasswordProtector::Key key{};
    in.read(reinterpret_cast<char*>(key.data()), std::streamsize(key.size()));
    if (in.gcount() != std::streamsize(key.size()))
        return std::nullopt;
    return key;
}

PasswordProtector::Key keyFromFile(const std::filesystem::path& path)
{
    if (const auto key = readKeyFile(path))
        return *key;
    std::filesystem::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0700);
    PasswordProtector::Key key;
    randombytes_buf(key.data(), key.size());
    // Created 0600 before anything is written to it.
    const std::string tmp = path.string() + ".new";
    {
        const mode_t old = ::umask(077);
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        ::umask(old);
        out.write(reinterpret_cast<const char*>(key.data()), std::streamsize(key.size()));
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write the password key file " + tmp);
    }
    ::chmod(tmp.c_str(), 0600);
    std::filesystem::rename(tmp, path);
    return key;
}

}  // namespace

PasswordProtector::PasswordProtector(const Key& key) : key_(key)
{
    sodiumReady();
}

PasswordProtector::PasswordProtector(const std::filesystem::path& keyFile, const std::shared_ptr<KeySource>& secrets)
{
    sodiumReady();
    if (const auto key = secrets->find()) {
        key_ = *key;
        return;
    }
    randombytes_buf(key_.data(), key_.size());
    if (secrets->keep(key_))
        return;
    std::cerr << "orvanta: no unlocked Secret Service; the password key is kept in " << keyFile.string()
              << std::endl;
    key_ = keyFromFile(keyFile);
}

PasswordProtector PasswordProtector::forCurrentUser()
{
    return PasswordProtector(keyFilePath(), secretServiceKeySource());
}

bool PasswordProtector::looksProtected(const std::string& text)
{
    return text.rfind(kMarker, 0) == 0;
}

std::string PasswordProtector::protect(const std::string& password) const
{
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), box.data(),
                          key_.data());
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return kMarker + text;
}

std::optional<std::string> PasswordProtector::unprotect(const std::string& text) const
{
    if (!looksProtected(text))
        return std::nullopt;
    const std::string encoded = text.substr(std::strlen(kMarker));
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
                                   box.data(), key_.data())
        != 0)
        return std::nullopt;
    return password;
}

}  // namespace orvanta::config
