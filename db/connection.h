#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_catalog.h"
#include "platform/clock.h"

namespace orvanta::db {

// Where to connect, built afresh before every connect.
struct ConnectSpec {
    // A DSN-less ODBC string ("DRIVER=...;..."), used as it stands; or else
    std::string connectionString;
    // a data source name with its login.
    std::string dsn, user, password;
    bool operator==(const ConnectSpec&) const = default;
};

// One ODBC connection of the link, closed until something needs it. Every
// failure is a DbError with the driver's message; what the before-connect hook
// throws (a job's quiet abort) ends the connect and reaches the caller as it is.
//
// A login costs tens of milliseconds on a server engine, so close() keeps the
// link for the next open() as long as the target the hook builds then is the
// same and the link is not older than a minute's idling; release() ends it.
// Whoever runs a job releases its connections when the job ends.
class Statement;

class Connection {
public:
    using BeforeConnect = std::function<ConnectSpec()>;
    using Clock = platform::SteadyClock;

    explicit Connection(std::string name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setBeforeConnect(BeforeConnect hook) { beforeConnect_ = std::move(hook); }
    void setLoginTimeout(std::chrono::seconds t) { loginTimeout_ = t; }
    // Every statement on this connection ends within this (0: no limit).
    // Kept statements took the limit when they were made: a new one drops them.
    void setStatementTimeout(std::chrono::seconds t);
    std::chrono::seconds statementTimeout() const { return statementTimeout_; }
    // Where a kept link's idle time and the write lock's wait are read (tests
    // move it by hand).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    std::chrono::steady_clock::time_point now() const { return clock_(); }

    void open();     // no-op when open; runs the hook otherwise
    void close();    // ends the use; a transaction still open is rolled back
    void release();  // closes and disconnects
    bool isOpen() const { return inUse_; }
    // What the link is connected to, without the login: the same for every
    // link of the machine that writes into the same database the same way.
    std::string targetKey() const;
    bool isConnected() const { return hdbc_ != nullptr; }

    void execDirect(std::string_view sql);
    // The statement for `sql`, prepared at its first use and kept, with its
    // binding, for as long as the link stays connected: a trip's statements
    // are sent to the server once per run, not once per trip. The few most
    // recently used are kept; a statement being read is not asked for twice.
    Statement& kept(std::string_view sql);

    // A transaction on a link in manual-commit mode; the mode stays after the
    // commit, for the next one, and is left only for a statement run outside
    // a transaction (which then commits itself, as it always did).
    void begin();
    void commit();
    void rollback() noexcept;
    // Statement calls it before running: `needsNoTransaction` for one that
    // touches no table and can run in either mode.
    void beforeStatement(bool needsNoTransaction);
    // Whether an UPDATE's count is the rows it found, not only those it
    // changed (MariaDB counts changed rows unless connected with FOUND_ROWS).
    bool countsFoundRows() { return open(), countsFoundRows_; }

    // A rehearsal: all that is done on the connection until endRehearsal() is
    // one transaction that endRehearsal() rolls back; begin, commit and
    // rollback in between change nothing. The check runs the link's own
    // writes this way, and the ride number draws nothing it cannot give back.
    void beginRehearsal();
    void endRehearsal() noexcept;
    bool rehearsing() const { return rehearsal_; }

    // What the driver reports: whether it runs stored procedures
    // (SQL_PROCEDURES), the engine's name, and a table's key columns (primary
    // key, else the best row identifier; empty when it has neither).
    bool supportsProcedures();
    const std::string& dbmsName();
    std::vector<std::string> keyColumns(const std::string& table);
    // A table's columns (none when there is no such table) and whether a
    // procedure of that name is there, from the driver's catalog.
    std::vector<ColumnInfo> columns(const std::string& table);
    bool hasProcedure(const std::string& name);
    // Whether some index of the table begins with the column, from the
    // driver's catalog (SQLStatistics).
    bool isIndexed(const std::string& table, const std::string& column);
    // A column name as the engine's SQL takes it (its identifier quote).
    std::string quotedName(const std::string& column);

    // The raw handle, for statements; opens on demand.
    void* handle();
    const std::string& name() const { return name_; }

private:
    void connect(const ConnectSpec& spec);
    void disconnect() noexcept;
    void setAutocommit(bool on);
    std::string info(unsigned short type);
    void prepareSession();
    // A name as the catalog functions take it: as the engine stores it.
    std::string catalogName(const std::string& name);

    std::string name_;
    BeforeConnect beforeConnect_;
    std::chrono::seconds loginTimeout_{15};
    // The usual command time-out: a lock held by another session, or a
    // server that stopped answering, ends the statement instead of the link.
    std::chrono::seconds statementTimeout_{30};
    void* hdbc_ = nullptr;
    ConnectSpec connectedTo_;
    Clock clock_ = platform::steadyClock();
    std::chrono::steady_clock::time_point idleSince_;
    bool inUse_ = false;
    bool inTransaction_ = false;
    bool rehearsal_ = false;
    bool autocommit_ = true;
    bool countsFoundRows_ = true;
    std::vector<std::pair<std::string, std::unique_ptr<Statement>>> kept_;  // the latest used last
    int procedures_ = -1;
    std::string dbms_;
    std::string quote_;
    bool quoteKnown_ = false;
};

}  // namespace orvanta::db
