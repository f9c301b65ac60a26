#include "db/connection.h"

#include <algorithm>
#include <cctype>

#include "db/odbc_api.h"
#include "db/statement.h"

namespace orvanta::db {
namespace {

// A kept link idle for longer than this is not trusted: servers and
// firewalls drop quiet connections, and a minute covers the pauses of a run.
constexpr auto kKeepIdle = std::chrono::seconds(60);

SQLHDBC dbc(void* h) { return static_cast<SQLHDBC>(h); }

}  // namespace

Connection::Connection(std::string name) : name_(std::move(name)) {}

Connection::~Connection()
{
    disconnect();
}

void Connection::open()
{
    if (inUse_)
        return;
    const ConnectSpec spec = beforeConnect_ ? beforeConnect_() : ConnectSpec{};
    const bool reusable = hdbc_ && spec == connectedTo_ && std::chrono::steady_clock::now() - idleSince_ < kKeepIdle;
    if (!reusable) {
        disconnect();
        connect(spec);
    }
    inUse_ = true;
}

void Connection::connect(const ConnectSpec& spec)
{
    SQLHDBC h = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, odbc::environment(), &h)))
        throw odbc::error(SQL_HANDLE_ENV, odbc::environment());
    // A silent server must not hold the program for ever.
    SQLSetConnectAttrW(h, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout_.count())), 0);
    SQLRETURN rc;
    if (!spec.connectionString.empty()) {
        std::u16string in = odbc::wide(spec.connectionString);
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        rc = SQLDriverConnectW(h, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQLSMALLINT(in.size()), out,
                               SQLSMALLINT(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
    } else {
        // SQLConnect hands the login over as it is: no connection-string
        // quoting for a password to break out of.
        std::u16string dsn = odbc::wide(spec.dsn), user = odbc::wide(spec.user), pwd = odbc::wide(spec.password);
        rc = SQLConnectW(h, reinterpret_cast<SQLWCHAR*>(dsn.data()), SQLSMALLINT(dsn.size()),
                         reinterpret_cast<SQLWCHAR*>(user.data()), SQLSMALLINT(user.size()),
                         reinterpret_cast<SQLWCHAR*>(pwd.data()), SQLSMALLINT(pwd.size()));
    }
    if (!SQL_SUCCEEDED(rc)) {
        DbError e = odbc::error(SQL_HANDLE_DBC, h);
        SQLFreeHandle(SQL_HANDLE_DBC, h);
        throw e;
    }
    hdbc_ = h;
    connectedTo_ = spec;
    procedures_ = -1;
    dbms_.clear();
    inTransaction_ = false;
}

void Connection::close()
{
    if (!inUse_)
        return;
    if (inTransaction_)
        rollback();
    inUse_ = false;
    idleSince_ = std::chrono::steady_clock::now();
}

void Connection::release()
{
    close();
    disconnect();
}

void Connection::disconnect() noexcept
{
    if (!hdbc_)
        return;
    if (inTransaction_) {
        SQLEndTran(SQL_HANDLE_DBC, dbc(hdbc_), SQL_ROLLBACK);
        inTransaction_ = false;
    }
    SQLDisconnect(dbc(hdbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc(hdbc_));
    hdbc_ = nullptr;
    inUse_ = false;
}

void* Connection::handle()
{
    open();
    return hdbc_;
}

void Connection::execDirect(std::string_view sql)
{
    Statement s(*this, sql);
    s.execute();
}

void Connection::begin()
{
    open();
    odbc::check(SQLSetConnectAttrW(dbc(hdbc_), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                SQL_HANDLE_DBC, hdbc_);
    inTransaction_ = true;
}

void Connection::commit()
{
    if (!hdbc_ || !inTransaction_)
        throw DbError("No transaction is open on " + name_);
    odbc::check(SQLEndTran(SQL_HANDLE_DBC, dbc(hdbc_), SQL_COMMIT), SQL_HANDLE_DBC, hdbc_, dbmsName());
    inTransaction_ = false;
    odbc::check(SQLSetConnectAttrW(dbc(hdbc_), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                SQL_HANDLE_DBC, hdbc_);
}

void Connection::rollback() noexcept
{
    if (!hdbc_ || !inTransaction_)
        return;
    SQLEndTran(SQL_HANDLE_DBC, dbc(hdbc_), SQL_ROLLBACK);
    inTransaction_ = false;
    SQLSetConnectAttrW(dbc(hdbc_), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

std::string Connection::info(unsigned short type)
{
    open();
    SQLWCHAR answer[256] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfoW(dbc(hdbc_), type, answer, sizeof answer, &length);
    if (!SQL_SUCCEEDED(rc))
        return {};
    return odbc::narrow(answer, std::min<std::size_t>(std::size_t(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR),
                                                      std::size(answer) - 1));
}

bool Connection::supportsProcedures()
{
    open();
    if (procedures_ < 0) {
        const std::string answer = info(SQL_PROCEDURES);
        procedures_ = !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
    }
    return procedures_ == 1;
}

const std::string& Connection::dbmsName()
{
    if (dbms_.empty() && hdbc_)
        dbms_ = info(SQL_DBMS_NAME);
    return dbms_;
}

std::vector<std::string> Connection::keyColumns(const std::string& table)
{
    open();
    // The catalog functions take the name as the engine stores it.
    std::string name = table;
    SQLUSMALLINT identifierCase = 0;
    SQLGetInfoW(dbc(hdbc_), SQL_IDENTIFIER_CASE, &identifierCase, sizeof identifierCase, nullptr);
    if (identifierCase == SQL_IC_UPPER)
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    else if (identifierCase == SQL_IC_LOWER)
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });

    std::vector<std::string> columns = Statement::primaryKeys(*this, name);
    if (columns.empty())
        columns = Statement::bestRowIdentifier(*this, name);
    return columns;
}

}  // namespace orvanta::db
