#include "db/odbc_api.h"

#include <QString>

#include <mutex>
#include <vector>

namespace orvanta::db::odbc {
namespace {

// Native error codes that mean "these values were refused" on drivers that
// report every failure under one SQLSTATE. sqliteodbc says HY000 and gives
// SQLite's result code: 18 too big, 19 constraint (a trigger's RAISE too),
// 20 type mismatch, 25 out of range.
bool nativeDataError(std::string_view dbms, SQLINTEGER native)
{
    if (dbms == "SQLite")
        return native == 18 || native == 19 || native == 20 || native == 25;
    return false;
}

// The statement or its lock wait ran into a time limit: ours
// (SQL_ATTR_QUERY_TIMEOUT: HYT00, PostgreSQL 57014, MariaDB 70100 or 1969),
// or the engine's own lock wait (MariaDB 1205, SQLite busy or locked).
bool timedOut(std::string_view state, std::string_view dbms, SQLINTEGER native)
{
    if (state == "HYT00" || state == "HYT01" || state == "57014" || state == "70100")
        return true;
    if (dbms == "MariaDB" || dbms == "MySQL")
        return native == 1205 || native == 1969 || native == 3024;
    if (dbms == "SQLite")
        return native == 5 || native == 6;
    return false;
}

// The refusals a check names, by the standard SQLSTATE or, where a driver
// reports every failure under one, the engine's native code and words.
DbCause refusalOf(std::string_view state, std::string_view dbms, SQLINTEGER native, std::string_view message)
{
    if (state == "42501" || ((dbms == "MariaDB" || dbms == "MySQL") && (native == 1142 || native == 1143))
        || (dbms == "Microsoft SQL Server" && native == 229))
        return DbCause::NoRight;
    if (state == "23502" || ((dbms == "MariaDB" || dbms == "MySQL") && (native == 1048 || native == 1364))
        || (dbms == "Microsoft SQL Server" && native == 515)
        || (dbms == "SQLite" && native == 19 && message.find("NOT NULL constraint failed") != std::string_view::npos))
        return DbCause::NotNull;
    if (state == "22001" || ((dbms == "MariaDB" || dbms == "MySQL") && native == 1406))
        return DbCause::TooLong;
    if (dbms == "SQLite" && (native == 8 || native == 14))
        return DbCause::NotWritable;
    if (dbms == "SQLite" && native == 26)
        return DbCause::NotADatabase;
    if (state == "IM002")
        return DbCause::NoDataSource;
    if (state == "IM003" || (state == "01000" && message.find("Can't open lib") != std::string_view::npos))
        return DbCause::DriverNotLoaded;
    // psqlODBC says a refused password as a connection failure (08001).
    if (state == "28000" || state == "28P01" || message.find("authentication failed") != std::string_view::npos)
        return DbCause::LoginRefused;
    if (state.starts_with("08"))
        return DbCause::Unreachable;
    return DbCause::Other;
}

}  // namespace

SQLHENV environment()
{
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw DbError("The ODBC driver manager could not be initialised");
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    return env;
}

std::u16string wide(std::string_view utf8)
{
    const QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

std::string narrow(const SQLWCHAR* text, std::size_t length)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), qsizetype(length)).toStdString();
}

DbError error(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view dbms)
{
    std::string message, firstState;
    bool dataError = false, late = false;
    DbCause cause = DbCause::Other;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> text(1024);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(), SQLSMALLINT(text.size()),
                                      &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(text.size())) {
            text.resize(std::size_t(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(), SQLSMALLINT(text.size()),
                                &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        const std::string sqlState = narrow(state, 5);
        std::string line = narrow(text.data(), std::size_t(std::max<SQLSMALLINT>(length, 0)));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (record == 1) {
            firstState = sqlState;
            cause = refusalOf(sqlState, dbms, native, line);
            dataError = sqlState.starts_with("22") || sqlState.starts_with("23") || nativeDataError(dbms, native);
        }
        late = late || timedOut(sqlState, dbms, native);
        // psqlODBC adds, after the server's own error, that it then gave up
        // preparing the statement: nothing a dispatcher can use.
        static const std::string noise = "Error while preparing parameters";
        if (line.ends_with(noise) && line.size() > noise.size()) {
            line.erase(line.size() - noise.size());
            while (!line.empty() && (line.back() == '\n' || line.back() == ';' || line.back() == ' '))
                line.pop_back();
        } else if (record > 1 && line.ends_with(noise)) {
            continue;
        }
        if (!line.empty() && message.find(line) == std::string::npos)
            message += (message.empty() ? "" : " ") + line;
    }
    if (message.empty())
        message = "unknown database error";
    if (late) {
        // Not the values' fault: the trip is not skipped, the run ends.
        return DbError("De database antwoordde niet op tijd: " + message, firstState, false, DbCause::TimeOut);
    }
    return DbError(message, firstState, dataError, cause);
}

}  // namespace orvanta::db::odbc
