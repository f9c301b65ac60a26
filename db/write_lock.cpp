#include "db/write_lock.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "liveness/bounded_wait.h"
#include "platform/lock_file.h"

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

}  // namespace

std::string WriteLock::lockFolder()
{
    return platform::lockFolder();
}

bool WriteLock::lockMachine(const std::string& path, const Notice& notice, std::string& why)
{
    if (!file_.open(path, why))
        return false;
    if (file_.tryLock())
        return true;
    if (notice)
        notice({});
    const auto limit = connection_.statementTimeout();
    const liveness::BoundedWait waiting(limit + std::chrono::seconds(1));
    const auto until = connection_.now() + limit;
    while (!file_.tryLock()) {
        if (connection_.now() >= until) {
            file_.close();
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
        file_.close();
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
    file_.close();
}

}  // namespace orvanta::db
