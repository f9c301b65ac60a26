#include "db/write_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "liveness/bounded_wait.h"

namespace orvanta::db {
namespace {

// FNV-1a: the same number for the same name in every build and process.
std::uint64_t stableHash(const std::string& text)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(std::uint64_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        s[std::size_t(i)] = digits[v & 15];
    return s;
}

std::string engineLockName(const std::string& table)
{
    return "orvanta " + table;
}

DbError notInTime(const std::string& table, std::chrono::seconds limit)
{
    return DbError("Een andere koppeling schrijft in " + table + "; de vergrendeling kwam niet binnen "
                   + std::to_string(limit.count()) + " s vrij",
                   {}, false, DbCause::TimeOut);
}

// A folder of root's that other users cannot write: only root and the link's
// group (the package's /run/lock/orvanta) make and open files there.
bool sharedByTheLinksOnly(const std::string& folder)
{
    struct stat dir {};
    return ::stat(folder.c_str(), &dir) == 0 && dir.st_uid == 0 && !(dir.st_mode & S_IWOTH);
}

// Opens (or makes) the lock file, never through a symbolic link, never
// waiting (a planted FIFO). Read-only is enough for flock, and an existing
// file of another user in a sticky folder can only be opened without
// O_CREAT. In the links' own folder every link of the machine opens it; in
// any other only its maker may, since whoever can open it can hold it.
int openLockFile(const std::string& path, bool shared)
{
    const mode_t mode = shared ? 0644 : 0600;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd >= 0) {
            fchmod(fd, mode);  // whatever the umask
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Why a lock file may not be trusted, or nothing: in the links' own folder
// any regular file of one name (only they make files there); elsewhere only
// such a file of this user that no other user can open (one another user planted,
// or could open, could be held by anyone for ever).
std::string untrustedBecause(int fd, bool shared)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return std::strerror(errno);
    if (!S_ISREG(file.st_mode))
        return "geen gewoon bestand";
    // A second name is another file's: holding it would lock (or re-mode) that file.
    if (file.st_nlink != 1)
        return "een bestand met meer dan één naam (een harde koppeling)";
    if (shared)
        return {};
    if (file.st_uid != ::geteuid())
        return "van een andere gebruiker (uid " + std::to_string(file.st_uid) + ")";
    if ((file.st_mode & 077) && ::fchmod(fd, 0600) != 0)
        return "door andere gebruikers te openen";
    return {};
}

}  // namespace

std::string WriteLock::lockFolder()
{
    if (const char* dir = std::getenv("ORVANTA_LOCK_DIR"); dir && *dir)
        return dir;
    std::error_code ec;
    if (std::filesystem::is_directory("/run/lock/orvanta", ec) && ::access("/run/lock/orvanta", W_OK | X_OK) == 0)
        return "/run/lock/orvanta";
    // Without the package's folder: the user's own, so no other user's file stands in the way.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && ::access(runtime, W_OK) == 0)
        return runtime;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : tmp.string();
}

bool WriteLock::lockMachine(const std::string& path, const Notice& notice, std::string& why)
{
    const bool shared = sharedByTheLinksOnly(std::filesystem::path(path).parent_path().string());
    file_ = openLockFile(path, shared);
    if (file_ < 0) {
        why = std::strerror(errno);
        return false;
    }
    why = untrustedBecause(file_, shared);
    if (!why.empty()) {
        ::close(file_);
        file_ = -1;
        return false;
    }
    if (::flock(file_, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (notice)
        notice({});
    const auto limit = connection_.statementTimeout();
    const liveness::BoundedWait waiting(limit + std::chrono::seconds(1));
    const auto until = connection_.now() + limit;
    while (::flock(file_, LOCK_EX | LOCK_NB) != 0) {
        if (connection_.now() >= until) {
            ::close(file_);
            file_ = -1;
            throw notInTime(table_, limit);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

WriteLock::WriteLock(Connection& connection, const std::string& table, const Notice& notice)
    : connection_(connection), table_(table)
{
    connection_.open();
    const std::string path = lockFolder() + "/orvanta-" + hex(stableHash(connection_.targetKey() + "\n" + table))
                           + ".lock";
    // A lock file that cannot be used (a planted file, a link, no room) stops
    // no booking: said, and the engine's lock alone keeps one booking per trip.
    if (std::string why; !lockMachine(path, notice, why) && notice)
        notice("Vergrendelbestand " + path + " niet te gebruiken (" + why
               + "); alleen de vergrendeling in de database bewaakt het schrijven");
    try {
        lockEngine([&notice] {
            if (notice)
                notice({});
        });
    } catch (...) {
        if (file_ >= 0)
            ::close(file_);
        file_ = -1;
        throw;
    }
}

void WriteLock::lockEngine(const std::function<void()>& onWait)
{
    const auto limit = connection_.statementTimeout();
    const std::string dbms = connection_.dbmsName();
    const std::string name = engineLockName(table_);
    if (dbms == "PostgreSQL") {
        // Held until the transaction ends, also when the link drops.
        const std::int64_t key = std::int64_t(stableHash(name));
        {
            KeptStatement tryLock(connection_, "SELECT pg_try_advisory_xact_lock(?)");
            tryLock->bind(0, key);
            tryLock->execute();
            if (tryLock->next() && tryLock->value(0).toText() == "1")
                return;
        }
        if (onWait)
            onWait();
        Statement lock(connection_, "SELECT pg_advisory_xact_lock(?)");
        lock.bind(0, key);
        lock.execute();  // the statement time limit ends the wait
        return;
    }
    if (dbms == "MariaDB" || dbms == "MySQL") {
        // Named per server: the database's name makes it one per database.
        const auto getLock = [&](std::int64_t seconds) {
            KeptStatement lock(connection_, "SELECT GET_LOCK(CONCAT(?, ' ', DATABASE()), ?)");
            lock->bind(0, name);
            lock->bind(1, seconds);
            lock->execute();
            return lock->next() && !lock->value(0).isNull() && lock->value(0).toInteger() == 1;
        };
        if (!getLock(0)) {
            if (onWait)
                onWait();
            // A second short of the statement limit, so the wait ends as GET_LOCK's "not granted".
            if (!getLock(std::max<std::int64_t>(limit.count() - 1, 1)))
                throw notInTime(table_, limit);
        }
        sessionLock_ = true;
        return;
    }
    if (dbms.find("SQL Server") != std::string::npos) {
        // Owned by the transaction; a lock not granted is raised as an error.
        const auto getLock = [&](std::int64_t milliseconds) {
            Statement lock(
                connection_,
                "DECLARE @granted int; EXEC @granted = sp_getapplock @Resource = ?, @LockMode = 'Exclusive', "
                "@LockOwner = 'Transaction', @LockTimeout = ?; "
                "IF @granted < 0 RAISERROR('orvanta: lock not granted', 16, 1)");
            lock.bind(0, name);
            lock.bind(1, milliseconds);
            try {
                lock.execute();
            } catch (const DbError& e) {
                if (std::string(e.what()).find("orvanta: lock not granted") != std::string::npos)
                    return false;
                throw;
            }
            return true;
        };
        if (!getLock(0)) {
            if (onWait)
                onWait();
            if (!getLock(std::max<std::int64_t>(limit.count() - 1, 1) * 1000))
                throw notInTime(table_, limit);
        }
        return;
    }
    if (dbms == "SQLite") {
        // The driver begins a deferred transaction; a write takes SQLite's
        // write lock now, before the check, waiting at most the busy time-out.
        KeptStatement write(connection_, "UPDATE " + table_ + " SET rowid = rowid WHERE 0 = 1");
        write->execute();
    }
}

WriteLock::~WriteLock()
{
    connection_.rollback();  // a no-op after the commit
    if (sessionLock_ && connection_.isConnected()) {
        try {
            // After the commit, and no transaction of its own: it touches no table.
            KeptStatement release(connection_, "SELECT RELEASE_LOCK(CONCAT(?, ' ', DATABASE()))");
            release->needsNoTransaction().bind(0, engineLockName(table_));
            release->execute();
        } catch (...) {
            // a link that broke has let go of it already
        }
    }
    if (file_ >= 0)
        ::close(file_);  // closing lets go of the flock
}

}  // namespace orvanta::db
