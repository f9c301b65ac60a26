#pragma once

#include <functional>
#include <string>

#include "platform/lock_file.h"

namespace orvanta::db {

class Connection;

// Keeps two links from writing the same table of the same dispatch database
// at once: each checks whether a trip already has a ride and then books one,
// and two runs both finding none would book it twice.
//
// Taken inside the connection's open transaction and held until it ends. Two
// locks, each waited for at most the connection's statement time limit:
// - on this machine, a lock file per connection target and table (every face
//   of every user: window, service, command line), in a folder only the
//   link's users may write (elsewhere a file of this user that no other may
//   open); any other file is not used;
// - across machines, the engine's own: a PostgreSQL advisory lock, MariaDB's
//   GET_LOCK, SQL Server's sp_getapplock (all named after the table), or
//   SQLite's write lock taken at the start of the transaction.
// `notice("")` runs (at most once per lock) when another link holds it;
// `notice(why)` when the machine's lock cannot be used for any other reason:
// the write goes on under the engine's lock, which alone keeps one booking
// per trip. A lock not had in time is a DbError, as any other database failure.
class WriteLock {
public:
    using Notice = std::function<void(const std::string& why)>;
    WriteLock(Connection& connection, const std::string& table, const Notice& notice = {});
    // Rolls back what the transaction did not commit, then lets go.
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Where the lock files are (platform/lock_file.h).
    static std::string lockFolder();

private:
    // The machine's lock file, held; false (and `why` set) when it cannot be used.
    bool lockMachine(const std::string& path, const Notice& notice, std::string& why);
    void lockEngine(const std::function<void()>& onWait);

    Connection& connection_;
    std::string table_;
    platform::LockFile file_;
    bool sessionLock_ = false;  // MariaDB's GET_LOCK outlives the transaction
};

}  // namespace orvanta::db
