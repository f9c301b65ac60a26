#pragma once

#include <stdexcept>
#include <string>

namespace orvanta::db {

// A failure of the database client; what() is the driver's message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, std::string sqlState = {}, bool dataError = false)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), dataError_(dataError)
    {}

    // The first diagnostic's SQLSTATE ("23000"); empty for failures of our own.
    const std::string& sqlState() const { return sqlState_; }

    // The database refused the values of this one statement (a data exception or
    // an integrity constraint: SQLSTATE classes 22 and 23, or the same error told
    // by a driver's native code), not the connection, the login or the SQL.
    bool isDataError() const { return dataError_; }

private:
    std::string sqlState_;
    bool dataError_ = false;
};

}  // namespace orvanta::db
