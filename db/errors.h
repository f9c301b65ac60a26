#pragma once

#include <exception>
#include <stdexcept>
#include <string>

class QSqlError;

namespace orvanta::db {

// A failure of the database client; what() is the driver's message.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static DbError from(const QSqlError& error);
};

// Abandons an operation quietly: no error hook logs it.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace orvanta::db
