// Every wait of the database layer ends: a statement held up by another
// session's lock, a login to a server that accepts and never answers, the
// write lock another link holds. Real engines and drivers on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "db/connection.h"
#include "db/errors.h"
#include "db/login_deadline.h"
#include "db/statement.h"
#include "db/write_lock.h"
#include "headless/watchdog_keep_alive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using orvanta::test::Engine;
using orvanta::test::TestDatabase;
using Clock = std::chrono::steady_clock;

namespace {

// A TCP listener that accepts every connection and never says a word.
class SilentServer {
public:
    SilentServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 16);
        socklen_t length = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0) {
                        accepted_.push_back(c);
                        ++acceptedCount_;
                    }
                }
            }
        });
    }
    ~SilentServer()
    {
        stop_ = true;
        thread_.join();
        for (int c : accepted_)
            close(c);
        close(listener_);
    }
    int port() const { return port_; }
    // Its own side of the connections, open in this process too.
    std::size_t accepted() const { return acceptedCount_; }

private:
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> acceptedCount_{0};
    std::vector<int> accepted_;
    std::thread thread_;
};

std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SilentLogin {
    const char* name;
    const char* connectionString;  // "%d" is the silent server's port
};

class LoginToASilentServer : public ::testing::TestWithParam<SilentLogin> {};

TEST_P(LoginToASilentServer, EndsWithinTheLoginTimeOut)
{
    SilentServer server;
    std::string target = GetParam().connectionString;
    target.replace(target.find("%d"), 2, std::to_string(server.port()));
    const std::size_t descriptorsBefore = openDescriptors();
    for (int attempt = 0; attempt < 2; ++attempt) {
        db::Connection c("silent");
        c.setLoginTimeout(std::chrono::seconds(2));
        c.setBeforeConnect([&] { return db::ConnectSpec{target, {}, {}, {}}; });
        const auto start = Clock::now();
        try {
            c.open();
            ADD_FAILURE() << "a server that never answers let the login through";
        } catch (const db::DbError& e) {
            EXPECT_FALSE(e.isDataError()) << e.what();
        }
        // The driver's own time-out, or ours a second after it.
        EXPECT_LT(secondsSince(start), 5.0);
        EXPECT_FALSE(c.isConnected());
    }
    // An attempt given up on leaves nothing behind.
    EXPECT_EQ(openDescriptors() - server.accepted(), descriptorsBefore);
}

// The login deadline shuts down every stream socket that is new since the
// connect began, whichever thread opened it: safe only while no thread of the
// link opens one during a connect. With the service's own threads running
// (the watchdog's keep-alives to systemd), the deadline finds the login's
// socket alone; a thread that opened a stream socket meanwhile is seen.
TEST(LoginDeadline, DuringAConnectNoThreadOfTheLinkOpensAStreamSocket)
{
    // The silent server in a process of its own: the sockets it accepts are not this process's.
    int portPipe[2];
    ASSERT_EQ(::pipe(portPipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        SilentServer server;
        const int port = server.port();
        (void)!::write(portPipe[1], &port, sizeof port);
        for (;;)
            ::pause();
    }
    int port = 0;
    ASSERT_EQ(::read(portPipe[0], &port, sizeof port), ssize_t(sizeof port));
    ::close(portPipe[0]);
    ::close(portPipe[1]);
    const std::string target = "DRIVER={MariaDB Unicode};Server=127.0.0.1;Port=" + std::to_string(port)
                             + ";Database=d;UID=u;PWD=p";
    test::TempDir dir;
    const std::string notify = dir.file("notify").string();
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", notify.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    setenv("NOTIFY_SOCKET", notify.c_str(), 1);
    // systemd's end: read, so the keep-alives never wait for room.
    std::jthread systemd([listener](std::stop_token stop) {
        char message[256];
        while (!stop.stop_requested()) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                (void)::recv(listener, message, sizeof message, 0);
        }
    });

    const auto connectWhile = [&](const std::function<void()>& meanwhile) {
        const headless::WatchdogKeepAlive keepAlive(std::chrono::milliseconds(200));
        db::Connection c("silent");
        c.setLoginTimeout(std::chrono::seconds(1));
        c.setBeforeConnect([&] { return db::ConnectSpec{target, {}, {}, {}}; });
        std::thread other(meanwhile);
        EXPECT_THROW(c.open(), db::DbError);
        other.join();
        return db::LoginDeadline::socketsShutByLastExpiry();
    };
    EXPECT_EQ(connectWhile([] {}), 1) << "a thread of the link opened a stream socket during the connect";

    // What the test would see: another thread's stream socket, opened meanwhile, is shut too.
    int opened = -1;
    EXPECT_EQ(connectWhile([&] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                  opened = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                  sockaddr_in a{};
                  a.sin_family = AF_INET;
                  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                  a.sin_port = htons(uint16_t(port));
                  ::connect(opened, reinterpret_cast<sockaddr*>(&a), sizeof a);
              }),
              2);
    ::close(opened);
    unsetenv("NOTIFY_SOCKET");
    systemd.request_stop();
    systemd.join();
    ::close(listener);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LoginToASilentServer,
    ::testing::Values(
        SilentLogin{"PostgreSQL", "DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=%d;Database=d;UID=u;PWD=p"},
        SilentLogin{"MariaDB", "DRIVER={MariaDB Unicode};Server=127.0.0.1;Port=%d;Database=d;UID=u;PWD=p"},
        SilentLogin{"FreeTDS", "DRIVER={FreeTDS};Server=127.0.0.1;Port=%d;Database=d;UID=u;PWD=p;TDS_Version=7.4"}),
    [](const auto& info) { return std::string(info.param.name); });

class WaitsTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (test::skipWithoutEngine(GetParam()))
            GTEST_SKIP() << "engine not available here";
        database = std::make_unique<TestDatabase>(GetParam());
        database->exec("INSERT INTO VELBORIT (RIT, EXTERN_1) VALUES (1, '501')");
    }

    // A connection of its own to the test database, as a second link would have.
    std::unique_ptr<db::Connection> link(const char* name, std::chrono::seconds statementLimit)
    {
        auto c = std::make_unique<db::Connection>(name);
        c->setStatementTimeout(statementLimit);
        c->setBeforeConnect([this] {
            return db::ConnectSpec{{}, database->dsn(), database->user(), database->password()};
        });
        return c;
    }

    std::unique_ptr<TestDatabase> database;
};

TEST_P(WaitsTest, StatementHeldUpByAnotherSessionsLockEndsAtTheLimit)
{
    // A dispatcher's session holding the ride's row (on SQLite: the database).
    auto dispatcher = link("dispatcher", std::chrono::seconds(30));
    dispatcher->begin();
    dispatcher->execDirect("UPDATE VELBORIT SET OPMERKING = 'in bewerking' WHERE RIT = 1");

    auto ours = link("ours", std::chrono::seconds(2));
    ours->begin();
    const auto start = Clock::now();
    try {
        ours->execDirect("UPDATE VELBORIT SET OPMERKING = 'geboekt' WHERE RIT = 1");
        ADD_FAILURE() << "the statement went through a lock held by another session";
    } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("De database antwoordde niet op tijd: ", 0), 0u) << e.what();
        EXPECT_FALSE(e.isDataError()) << e.what();
    }
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 1.5);
    EXPECT_LT(waited, 12.0);
    ours->rollback();
    dispatcher->rollback();
}

TEST_P(WaitsTest, WriteLockHeldByAnotherLinkIsWaitedForAndSaidOnce)
{
    auto first = link("first", std::chrono::seconds(30));
    first->begin();
    auto held = std::make_unique<db::WriteLock>(*first, "VELBORIT");

    auto second = link("second", std::chrono::seconds(10));
    int waits = 0;
    second->begin();
    auto taking = std::async(std::launch::async, [&] {
        db::WriteLock lock(*second, "VELBORIT", [&](const std::string& why) { waits += why.empty(); });
        return Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto released = Clock::now();
    first->commit();
    held.reset();
    const auto got = taking.get();
    EXPECT_GE(got, released);
    EXPECT_EQ(waits, 1);
    second->rollback();
}

TEST_P(WaitsTest, WriteLockNotHadInTimeEndsLikeADatabaseFailure)
{
    auto first = link("first", std::chrono::seconds(30));
    first->begin();
    const db::WriteLock held(*first, "VELBORIT");

    auto second = link("second", std::chrono::seconds(2));
    second->begin();
    const auto start = Clock::now();
    try {
        db::WriteLock lock(*second, "VELBORIT");
        ADD_FAILURE() << "two links held the write lock at once";
    } catch (const db::DbError& e) {
        EXPECT_FALSE(e.isDataError()) << e.what();
    }
    EXPECT_LT(secondsSince(start), 12.0);
    second->rollback();
    first->rollback();
}

TEST_P(WaitsTest, WriteLockWaitIsMeasuredOnTheConnectionsClock)
{
    auto first = link("first", std::chrono::seconds(30));
    first->begin();
    const db::WriteLock held(*first, "VELBORIT");

    // An hour passes at every look: the 30 s the lock is waited for are gone at the first.
    auto second = link("second", std::chrono::seconds(30));
    second->setClock([t = std::chrono::steady_clock::time_point{}]() mutable { return t += std::chrono::hours(1); });
    second->begin();
    const auto start = Clock::now();
    try {
        db::WriteLock lock(*second, "VELBORIT");
        ADD_FAILURE() << "two links held the write lock at once";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("kwam niet binnen 30 s vrij"), std::string::npos) << e.what();
    }
    EXPECT_LT(secondsSince(start), 20.0);
    second->rollback();
    first->rollback();
}

// What another user of the machine may plant where the lock file goes (a
// world-writable folder): none of it stops a booking or is itself locked; the
// run says once that only the database's lock guards it.
enum class Planted { DanglingLink, LinkToAFile, AnotherUsersFile, Fifo, HardLinkToAFile };

std::string plantedName(Planted p)
{
    switch (p) {
    case Planted::DanglingLink: return "DanglingLink";
    case Planted::LinkToAFile: return "LinkToAFile";
    case Planted::AnotherUsersFile: return "AnotherUsersFile";
    case Planted::Fifo: return "Fifo";
    case Planted::HardLinkToAFile: return "HardLinkToAFile";
    }
    return "?";
}

// The lock folder is one every user may write (as the temporary folder is),
// for this test only.
class LockFolderOthersMayWrite {
public:
    LockFolderOthersMayWrite()
    {
        std::filesystem::permissions(folder.path(), std::filesystem::perms(01777));
        if (const char* saved = std::getenv("ORVANTA_LOCK_DIR"))
            saved_ = saved;
        setenv("ORVANTA_LOCK_DIR", folder.path().c_str(), 1);
    }
    ~LockFolderOthersMayWrite() { setenv("ORVANTA_LOCK_DIR", saved_.c_str(), 1); }

    test::TempDir folder;

private:
    std::string saved_;
};

class PlantedLockFile : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedLockFile, IsNotUsedAndTheWriteGoesOnUnderTheDatabasesLock)
{
    const LockFolderOthersMayWrite lockFolder;
    const test::TempDir& folder = lockFolder.folder;
    TestDatabase database(Engine::SQLite);
    db::Connection connection("planted");
    connection.setBeforeConnect([&] {
        return db::ConnectSpec{{}, database.dsn(), database.user(), database.password()};
    });
    connection.begin();
    std::filesystem::path lockFile;
    {
        const db::WriteLock first(connection, "VELBORIT");  // makes the file: its name
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            lockFile = entry.path();
    }
    connection.rollback();
    ASSERT_FALSE(lockFile.empty());
    std::filesystem::remove(lockFile);
    const auto victim = folder.file("victim");
    test::writeFile(victim, "not to be touched\n");
    switch (GetParam()) {
    case Planted::DanglingLink: std::filesystem::create_symlink("/nonexistent/orvanta.lock", lockFile); break;
    case Planted::LinkToAFile: std::filesystem::create_symlink(victim, lockFile); break;
    case Planted::AnotherUsersFile:
        test::writeFile(lockFile, "");
        ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
        if (::chown(lockFile.c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "no other user to plant the file as";
        break;
    case Planted::Fifo: ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0); break;
    case Planted::HardLinkToAFile: std::filesystem::create_hard_link(victim, lockFile); break;
    }
    const auto victimMode = std::filesystem::status(victim).permissions();

    std::vector<std::string> notices;
    connection.begin();
    {
        const db::WriteLock lock(connection, "VELBORIT", [&](const std::string& why) { notices.push_back(why); });
        connection.execDirect("INSERT INTO VELBORIT (RIT, EXTERN_1) VALUES (1, '5')");
        connection.commit();
        // The file a link pointed at is nobody's lock.
        const int fd = ::open(victim.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("niet te gebruiken"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("alleen de vergrendeling in de database"), std::string::npos) << notices[0];
    EXPECT_EQ(database.count("VELBORIT"), 1);
    EXPECT_EQ(test::readFile(victim), "not to be touched\n");
    EXPECT_EQ(std::filesystem::status(victim).permissions(), victimMode);
}

// Whoever can open a lock file can hold it for ever: in a folder every user
// may write, the lock file is its maker's alone (one made open is closed up).
TEST(LockFileInASharedFolder, OnlyItsMakerCanOpenIt)
{
    const LockFolderOthersMayWrite lockFolder;
    const test::TempDir& folder = lockFolder.folder;
    TestDatabase database(Engine::SQLite);
    db::Connection connection("shared-folder");
    connection.setBeforeConnect([&] {
        return db::ConnectSpec{{}, database.dsn(), database.user(), database.password()};
    });
    const auto lockFileMode = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            return entry.status().permissions();
        return std::filesystem::perms::unknown;
    };
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> notices;
        connection.begin();
        {
            const db::WriteLock lock(connection, "VELBORIT", [&](const std::string& why) { notices.push_back(why); });
        }
        connection.rollback();
        EXPECT_TRUE(notices.empty()) << notices.front();
        EXPECT_EQ(lockFileMode(), std::filesystem::perms(0600));
        // An older file that others could open.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedLockFile,
                         ::testing::Values(Planted::DanglingLink, Planted::LinkToAFile, Planted::AnotherUsersFile,
                                           Planted::Fifo, Planted::HardLinkToAFile),
                         [](const auto& info) { return plantedName(info.param); });

INSTANTIATE_TEST_SUITE_P(Engines, WaitsTest, ::testing::ValuesIn(test::allEngines()),
                         [](const auto& info) { return std::string(test::engineName(info.param)); });

TEST(CommitDiagnostics, DeferredConstraintAtCommitRefusesTheValues)
{
    if (test::skipWithoutEngine(Engine::PostgreSQL))
        GTEST_SKIP() << "no PostgreSQL here";
    TestDatabase database(Engine::PostgreSQL);
    database.exec("CREATE TABLE once (n INTEGER, CONSTRAINT once_n UNIQUE (n) DEFERRABLE INITIALLY DEFERRED)");
    // A fresh link: nothing has asked the engine's name yet when the commit fails.
    db::Connection c("deferred");
    c.setBeforeConnect([&] { return db::ConnectSpec{{}, database.dsn(), database.user(), database.password()}; });
    c.begin();
    c.execDirect("INSERT INTO once VALUES (1)");
    c.execDirect("INSERT INTO once VALUES (1)");
    try {
        c.commit();
        ADD_FAILURE() << "the commit went through";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.sqlState(), "23505") << e.what();
        EXPECT_TRUE(e.isDataError()) << e.what();
    }
}

TEST(MariaDbWithoutStrictMode, ATextTooLongIsRefusedNotCut)
{
    if (test::skipWithoutEngine(Engine::MariaDB))
        GTEST_SKIP() << "no MariaDB here";
    TestDatabase database(Engine::MariaDB);
    // A server (or data source) that cuts values with only a warning.
    const std::string target = database.connectionString() + ";InitStmt={SET SESSION sql_mode=''}";
    db::Connection c("lenient");
    c.setBeforeConnect([&] { return db::ConnectSpec{target, {}, {}, {}}; });
    try {
        db::Statement insert(c, "INSERT INTO VELBORIT (RIT, OPHNUMMER) VALUES (?, ?)");
        insert.bind(0, 7).bind(1, "1234567890");  // OPHNUMMER holds 6
        insert.execute();
        ADD_FAILURE() << "stored as "
                      << database.row("SELECT OPHNUMMER FROM VELBORIT WHERE RIT = 7")["OPHNUMMER"].toText();
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.isDataError()) << e.what();
    }
    EXPECT_EQ(database.count("VELBORIT", "RIT = 7"), 0);
}

}  // namespace
