#pragma once

// The ODBC C API with the wide functions, and what the access layer shares
// about it. Nothing outside db/ includes this.
#include "platform/odbc_headers.h"

#include <string>
#include <string_view>

#include "db/errors.h"

namespace orvanta::db::odbc {

// The process's one ODBC environment (ODBC 3 behaviour), made on first use.
SQLHENV environment();

std::u16string wide(std::string_view utf8);
std::string narrow(const SQLWCHAR* text, std::size_t length);

// The diagnostics of a failed call as an exception: every record's message,
// the first record's SQLSTATE, and whether the values were refused.
// `dbms` is the engine's name (SQL_DBMS_NAME) where known.
DbError error(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view dbms = {});

// Throws the diagnostics of `handle` unless `rc` says the call succeeded.
inline void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view dbms = {})
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throw error(handleType, handle, dbms);
}

}  // namespace orvanta::db::odbc
