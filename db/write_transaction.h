#pragma once

#include <functional>
#include <string>

#include "db/connection.h"
#include "db/write_lock.h"

namespace orvanta::db {

// A write that checks and then books: the transaction begun, the table's
// write lock taken (`onWait` runs when another link holds it, or the
// machine's lock cannot be used), `body` run under it, then committed, or
// rolled back when body's answer is empty or false (nothing to store after
// all) or body throws. Returns body's answer once the lock is let go.
template <typename Body>
auto inWriteLockedTransaction(Connection& connection, const std::string& table, const WriteLock::Notice& onWait,
                              Body&& body) -> decltype(body())
{
    connection.begin();
    try {
        const WriteLock lock(connection, table, onWait);
        auto answer = body();
        if (answer)
            connection.commit();
        else
            connection.rollback();
        return answer;
    } catch (...) {
        connection.rollback();
        throw;
    }
}

}  // namespace orvanta::db
