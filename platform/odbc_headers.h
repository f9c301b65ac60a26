#pragma once

// The ODBC C API's headers (unixODBC's, or Windows' odbc32 and odbccp32),
// wide functions included. Windows' need its base types first.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <odbcinst.h>
