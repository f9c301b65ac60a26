// The password key: found again whatever the session looks like, one per user,
// and only needed when there is a password to open or protect.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "tests/support/temp_dir.h"

using namespace orvanta::config;
using orvanta::test::readFile;
using orvanta::test::TempDir;
using orvanta::test::writeFile;

namespace {

// What a session shows of the desktop's keyring.
enum class Session { Keyring, Locked, NoBus };

// The keyring's content lasts between sessions; what a run can reach of it
// depends on its session.
struct Keyring {
    // Empty until a session with Session::Keyring keeps a key or a test puts one in.
    std::optional<PasswordKey> held;
    // Counts the successful keep() calls, so a test can see whether a key was stored again.
    int kept = 0;
};

// One object stands for one session. It refers to a Keyring owned by the test, which must outlive
// it, so several sessions can share the same content.
class FakeSecretService : public KeySource {
public:
    FakeSecretService(Keyring& keyring, Session session) : keyring_(keyring), session_(session) {}
    // A locked keyring and a missing bus look the same to the caller as a keyring without a key:
    // all give nullopt.
    std::optional<PasswordKey> find() override { return session_ == Session::Keyring ? keyring_.held : std::nullopt; }
    // Returns false and leaves the keyring untouched when the session cannot reach it, so the
    // caller learns that the key was not stored there.
    bool keep(const PasswordKey& key) override
    {
        if (session_ != Session::Keyring)
            return false;
        keyring_.held = key;
        ++keyring_.kept;
        return true;
    }

private:
    Keyring& keyring_;
    Session session_;
};

// The key file holds the raw key bytes. A missing file and one of the wrong length both give
// nullopt, so has_value() also proves that the key was written whole.
std::optional<PasswordKey> fileKey(const std::filesystem::path& path)
{
    if (!std::filesystem::exists(path))
        return std::nullopt;
    const std::string bytes = readFile(path);
    PasswordKey key{};
    if (bytes.size() != key.size())
        return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

struct SessionCase {
    const char* name;
    std::vector<Session> runs;  // the password is protected in the first, opened in each later one
};

class PasswordKeyAcrossSessions : public ::testing::TestWithParam<SessionCase> {};

TEST_P(PasswordKeyAcrossSessions, OpensInEveryLaterRun)
{
    TempDir dir;
    const auto keyFile = dir.path() / "orvanta" / "password.key";
    Keyring keyring;
    // Builds a new protector for each run, so nothing carries over in memory: a later run can find
    // the key only through the key file or the shared keyring.
    const auto run = [&](Session s) {
        return PasswordProtector(keyFile, std::make_shared<FakeSecretService>(keyring, s));
    };
    const std::string text = run(GetParam().runs.front()).protect("geheim");
    // Starts at 1 because run 0 protected the text; the message counts from one, so index 1 is
    // reported as run 2.
    for (size_t i = 1; i < GetParam().runs.size(); ++i)
        EXPECT_EQ(run(GetParam().runs[i]).unprotect(text), std::optional<std::string>("geheim")) << "run " << i + 1;
    // One key for the user: where both places hold one, it is the same.
    const auto inFile = fileKey(keyFile);
    EXPECT_TRUE(inFile.has_value());
    // The keyring stays empty when no run could reach it, as in AlwaysHeadless, and then there is
    // nothing to compare.
    if (keyring.held) {
        EXPECT_EQ(keyring.held, inFile);
    }
}

// The sequences cover both directions: a key made with the keyring at hand must open without it,
// and a key made without it must still be the one used once the keyring appears.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordKeyAcrossSessions,
    ::testing::Values(SessionCase{"KeyringThenHeadless", {Session::Keyring, Session::NoBus, Session::Keyring}},
                      SessionCase{"HeadlessThenKeyring", {Session::NoBus, Session::Keyring, Session::NoBus}},
                      SessionCase{"AutostartBeforeUnlock", {Session::Keyring, Session::Locked, Session::Keyring}},
                      SessionCase{"LockedThenUnlockedLater", {Session::Locked, Session::Keyring, Session::Locked}},
                      SessionCase{"AlwaysKeyring", {Session::Keyring, Session::Keyring}},
                      SessionCase{"AlwaysHeadless", {Session::NoBus, Session::NoBus}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordKey, KeyOnlyInTheKeyringIsFoundAndKeptInTheFile)
{
    // An earlier version kept the key in the keyring alone.
    TempDir dir;
    const auto keyFile = dir.path() / "orvanta" / "password.key";
    Keyring keyring;
    keyring.held.emplace();
    keyring.held->fill(5);
    // Protected straight under the keyring's key, without a key file, so the file does not exist
    // until the next protector runs.
    const std::string text = PasswordProtector(*keyring.held).protect("geheim");
    EXPECT_EQ(
        PasswordProtector(keyFile, std::make_shared<FakeSecretService>(keyring, Session::Keyring)).unprotect(text),
        std::optional<std::string>("geheim"));
    // With no bus the key can come only from the file, which shows that the run before copied it
    // there.
    EXPECT_EQ(PasswordProtector(keyFile, std::make_shared<FakeSecretService>(keyring, Session::NoBus)).unprotect(text),
              std::optional<std::string>("geheim"));
    EXPECT_EQ(fileKey(keyFile), keyring.held);
    // The keyring already held the key, so finding it must not store it again.
    EXPECT_EQ(keyring.kept, 0);
}

TEST(PasswordKey, TwoKeysThatDriftedApartBothOpen)
{
    TempDir dir;
    const auto keyFile = dir.path() / "orvanta" / "password.key";
    Keyring keyring;
    keyring.held.emplace();
    keyring.held->fill(5);
    // The file gets bytes of 6 while the keyring holds bytes of 5, so each text below opens under
    // just one of the two.
    PasswordKey inFile;
    inFile.fill(6);
    std::filesystem::create_directories(keyFile.parent_path());
    writeFile(keyFile, std::string(inFile.begin(), inFile.end()));
    const PasswordProtector p(keyFile, std::make_shared<FakeSecretService>(keyring, Session::Keyring));
    EXPECT_EQ(p.unprotect(PasswordProtector(*keyring.held).protect("a")), std::optional<std::string>("a"));
    EXPECT_EQ(p.unprotect(PasswordProtector(inFile).protect("b")), std::optional<std::string>("b"));
    // New passwords go under the file's key, which every session has.
    EXPECT_EQ(PasswordProtector(inFile).unprotect(p.protect("c")), std::optional<std::string>("c"));
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope. The old value is copied first, because the
    // change may invalidate the pointer from getenv.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PasswordKey, StartWithoutPasswordsNeedsNoKey)
{
    // A configuration folder where no key file can be made (its parent is a file).
    TempDir dir;
    writeFile(dir.file("config"), "");
    const ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const auto file = dir.file("MorlekOrvanta.xml");
    writeFile(file, "<Configuration><FOrvanta><xSR_Text>z</xSR_Text></FOrvanta></Configuration>");
    // The calls sit in a try so that a demand for a key shows up as a failure with its message.
    try {
        const PasswordProtector protector = PasswordProtector::forCurrentUser();
        SettingsStore store(file, protector);
        SettingsMap c;
        store.load(c);
        c.setText("xInterval", "4");
        store.capture(c);
        EXPECT_TRUE(store.writeBack());
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    EXPECT_NE(readFile(file).find("<xInterval_Text>4</xInterval_Text>"), std::string::npos);
}

// Several processes make the first key at once. If one of them protected its password under a key
// that another then replaced, that password could not be opened again.
TEST(PasswordKey, FirstStartsRacingEndWithOneKey)
{
    TempDir dir;
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    constexpr int kStarts = 6;
    // Each round gets its own configuration folder, so every round is a first start without a key
    // file.
    for (int round = 0; round < 10; ++round) {
        const auto config = dir.path() / ("config" + std::to_string(round));
        const ScopedEnv home("XDG_CONFIG_HOME", config.c_str());
        // The starting gate: children wait in read until every copy of the write end is closed.
        // Each child therefore closes its own copy first, or its read would not return at all.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kStarts; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                ::close(go[1]);
                char byte;
                if (::read(go[0], &byte, 1) != 0)  // all start together when the pipe closes
                    _exit(3);
                try {
                    std::ofstream(dir.path() / ("protected" + std::to_string(i)))
                        << PasswordProtector::forCurrentUser().protect("geheim");
                } catch (...) {
                    // Exit code 2 means that protecting threw and 3 that the gate did not open as
                    // expected. _exit ends the child without running the test program's own exit
                    // steps a second time.
                    _exit(2);
                }
                _exit(0);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        // All children are waited for before their files are read, so the texts and the key file
        // are final.
        for (const pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const auto key = fileKey(config / "orvanta" / "password.key");
        ASSERT_TRUE(key.has_value());
        const PasswordProtector theKey(*key);
        for (int i = 0; i < kStarts; ++i)
            EXPECT_EQ(theKey.unprotect(readFile(dir.path() / ("protected" + std::to_string(i)))),
                      std::optional<std::string>("geheim"))
                << "round " << round << ", start " << i << " protected under a key that was lost";
        // The losers of the race must also clean up: any file beside password.key fails the
        // comparison.
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(config / "orvanta"))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>{"password.key"});
    }
}

}  // namespace
