// Notifications to the service manager, received on a datagram socket that
// stands in for systemd's.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "headless/systemd_notify.h"
#include "tests/support/temp_dir.h"

namespace systemd = orvanta::headless::systemd;

namespace {

// Sets up a datagram socket bound in a temporary directory and puts its path in NOTIFY_SOCKET, so
// that whatever the systemd functions send arrives at receive(). SetUp binds before it exports the
// path, so a test body starts with a receiver already in place, and a sent datagram waits in the
// socket until it is read.
class NotifySocket : public testing::Test {
protected:
    void SetUp() override
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd_, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir_.file("notify").string();
        // Strictly less, because strcpy below also writes the terminating zero.
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Two seconds at most per recv, so a message that was never sent fails the test instead of
        // hanging it.
        timeval tv{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("NOTIFY_SOCKET");
        ::close(fd_);
    }
    // Takes one datagram per call, so messages are read in the order they were sent. A timeout or
    // error gives "(nothing)", which then shows up in the failed comparison.
    std::string receive()
    {
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n < 0 ? std::string("(nothing)") : std::string(buf, size_t(n));
    }

    orvanta::test::TempDir dir_;
    int fd_ = -1;
};

}  // namespace

TEST_F(NotifySocket, EachCallSendsItsMessage)
{
    const std::vector<std::pair<std::function<bool()>, std::string>> calls = {
        {systemd::ready, "READY=1"},
        {[] { return systemd::status("Ophalen van ritten: 5 geboekt, één fout"); },
         "STATUS=Ophalen van ritten: 5 geboekt, één fout"},
        {systemd::watchdog, "WATCHDOG=1"},
        {systemd::stopping, "STOPPING=1"},
    };
    for (const auto& [call, message] : calls) {
        EXPECT_TRUE(call()) << message;
        EXPECT_EQ(receive(), message);
    }
}

TEST_F(NotifySocket, AStatusTextCannotSayAnythingElse)
{
    // The protocol separates assignments by newlines, so a raw line break would let the text
    // declare READY=1 itself. Each CR and each LF becomes one space, hence the two spaces before
    // STOPPING.
    EXPECT_TRUE(systemd::status("fout\nREADY=1\r\nSTOPPING=1"));
    EXPECT_EQ(receive(), "STATUS=fout READY=1  STOPPING=1");
}

TEST(SystemdNotify, OutsideSystemdNothingIsSent)
{
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(systemd::ready());
    EXPECT_FALSE(systemd::status("x"));
    EXPECT_FALSE(systemd::watchdog());
    EXPECT_FALSE(systemd::stopping());
}

TEST(SystemdNotify, WatchdogIntervalOnlyWhenMeantForThisProcess)
{
    struct Case {
        const char* usec;  // nullptr: unset
        std::string pid;   // empty: unset
        std::optional<std::chrono::microseconds> expected;
    };
    const std::string self = std::to_string(::getpid());
    // An interval counts when WATCHDOG_PID is this process or unset; zero or a non-number in
    // WATCHDOG_USEC gives none.
    const std::vector<Case> cases = {
        {"180000000", self, std::chrono::seconds(180)},
        {"180000000", "", std::chrono::seconds(180)},
        {"180000000", std::to_string(::getpid() + 1), std::nullopt},  // the parent's, passed down
        {nullptr, "", std::nullopt},
        {"0", self, std::nullopt},
        {"many", self, std::nullopt},
    };
    for (const auto& c : cases) {
        c.usec ? setenv("WATCHDOG_USEC", c.usec, 1) : unsetenv("WATCHDOG_USEC");
        c.pid.empty() ? unsetenv("WATCHDOG_PID") : setenv("WATCHDOG_PID", c.pid.c_str(), 1);
        EXPECT_EQ(systemd::watchdogInterval(), c.expected) << (c.usec ? c.usec : "unset") << " pid " << c.pid;
    }
    // The environment belongs to the whole process, so the last case must not reach later tests.
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
}
