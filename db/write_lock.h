#pragma once

#include <functional>
#include <string>

namespace orvanta::db {

class Connection;

// Keeps two links from writing the same table of the same dispatch database
// at once: each checks whether a trip already has a ride and then books one,
// and two runs both finding none would book it twice.
//
// Taken inside the connection's open transaction and held until it ends. Two
// locks, each waited for at most the connection's statement time limit:
// - on this machine, a lock file per connection target and table (every face
//   of every user: window, service, command line);
// - across machines, the engine's own: a PostgreSQL advisory lock, MariaDB's
//   GET_LOCK, SQL Server's sp_getapplock (all named after the table), or
//   SQLite's write lock taken at the start of the transaction.
// `onWait` runs (at most once per lock) when another link holds it. A lock
// not had in time is a DbError, as any other database failure.
class WriteLock {
public:
    WriteLock(Connection& connection, const std::string& table, const std::function<void()>& onWait = {});
    // Rolls back what the transaction did not commit, then lets go.
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Where the lock files are: $ORVANTA_LOCK_DIR, else /run/lock where it
    // may be written, else the temporary folder.
    static std::string lockFolder();

private:
    void lockEngine(const std::function<void()>& onWait);

    Connection& connection_;
    std::string table_;
    int file_ = -1;
    bool sessionLock_ = false;  // MariaDB's GET_LOCK outlives the transaction
};

}  // namespace orvanta::db
