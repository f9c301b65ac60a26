// The password key as its file holds it: sealed for the user where the
// platform seals (Windows: DPAPI), and opened again by the next start.
#include <gtest/gtest.h>

#include "config/password_protector.h"
#include "platform/user_seal.h"
#include "tests/support/temp_dir.h"

namespace {

using orvanta::config::PasswordProtector;
using orvanta::platform::openSealed;
using orvanta::platform::sealForUser;

TEST(SealedKeyFile, OpensWhatWasSealed)
{
    const std::string secret("\0\x01key\xff bytes", 12);
    EXPECT_EQ(openSealed(sealForUser(secret)), secret);
}

TEST(SealedKeyFile, AnAlteredSealDoesNotOpen)
{
    const std::string secret(32, 'k');
    std::string sealed = sealForUser(secret);
    if (sealed == secret)
        GTEST_SKIP() << "this platform keeps the key as it is: the file's rights alone protect it";
    sealed[sealed.size() - 8] ^= 0x40;  // within its signature
    EXPECT_FALSE(openSealed(sealed).has_value());
    EXPECT_FALSE(openSealed("").has_value());
}

TEST(SealedKeyFile, TheNextStartOpensTheKeyTheFileHolds)
{
    orvanta::test::TempDir dir;
    const auto keyFile = dir.file("orvanta") / "password.key";
    const std::string text = PasswordProtector(keyFile, nullptr).protect("geheim");
    const std::string held = orvanta::test::readFile(keyFile);
    const auto key = openSealed(held);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(PasswordProtector(keyFile, nullptr).unprotect(text), "geheim");
    // A file that does not open as a key is no key: a new one is made beside a kept copy.
    orvanta::test::writeFile(keyFile, held.substr(0, held.size() - 1));
    const PasswordProtector next(keyFile, nullptr);
    EXPECT_FALSE(next.unprotect(text).has_value());
    next.protect("x");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(keyFile) += ".damaged"));
}

}  // namespace
