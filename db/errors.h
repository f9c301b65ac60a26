#pragma once

#include <stdexcept>
#include <string>

namespace orvanta::db {

// Why the database refused, as far as its SQLSTATE, native code and engine tell.
enum class DbCause {
    Other,
    TimeOut,       // the statement, its lock wait or the login ran into a time limit (ours or the engine's)
    NoRight,       // the login may not do this to the table (a privilege not granted)
    NotNull,       // a column that must not be empty got no value
    TooLong,       // a text longer than its column
    NotWritable,   // a file database that cannot be written here (its file or its folder)
    NotADatabase,  // the file is no database of the driver's engine
    // Failed connects:
    NoDataSource,     // the driver manager knows no such data source or driver
    DriverNotLoaded,  // the driver's library does not load
    LoginRefused,     // the server refused the login (user or password)
    Unreachable,      // no connection to the server
};

// A failure of the database client; what() is the driver's message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, std::string sqlState = {}, bool dataError = false,
                     DbCause cause = DbCause::Other)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), dataError_(dataError), cause_(cause)
    {}

    // The first diagnostic's SQLSTATE ("23000"); empty for failures of our own.
    const std::string& sqlState() const { return sqlState_; }

    // The database refused the values of this one statement (a data exception or
    // an integrity constraint: SQLSTATE classes 22 and 23, or the same error told
    // by a driver's native code), not the connection, the login or the SQL.
    bool isDataError() const { return dataError_; }

    DbCause cause() const { return cause_; }
    // The statement, its lock wait or the login ran into a time limit: ours or
    // the engine's own (every SQLSTATE and native code that says so, per engine).
    bool isTimeOut() const { return cause_ == DbCause::TimeOut; }

private:
    std::string sqlState_;
    bool dataError_ = false;
    DbCause cause_ = DbCause::Other;
};

}  // namespace orvanta::db
