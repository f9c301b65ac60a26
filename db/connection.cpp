#include "db/connection.h"


#include <algorithm>
#include <cctype>

#include "db/connect_target.h"
#include "db/driver_options.h"
#include "db/login_deadline.h"
#include "db/odbc_quote.h"
#include "db/odbc_api.h"
#include "db/sqlite_busy_limit.h"
#include "db/statement.h"
#include "liveness/bounded_wait.h"
#include "platform/ascii_case.h"
#include "platform/odbc_places.h"

namespace orvanta::db {
namespace {

// A kept link idle for longer than this is not trusted: servers and
// firewalls drop quiet connections, and a minute covers the pauses of a run.
constexpr auto kKeepIdle = std::chrono::seconds(60);

// How long past its login time-out a driver may take before the login is
// ended from outside (see LoginDeadline): a driver that keeps its time-out
// reports its own failure first.
constexpr auto kLoginGrace = std::chrono::seconds(1);

// The two writers' statements with their variants, and room for a job's
// own: more would grow what the server holds for the link.
constexpr std::size_t kKeptStatements = 24;

SQLHDBC dbc(void* h)
{
    return static_cast<SQLHDBC>(h);
}

}  // namespace

Connection::Connection(std::string name) : name_(std::move(name))
{}

Connection::~Connection()
{
    disconnect();
}

void Connection::setStatementTimeout(std::chrono::seconds t)
{
    if (t != statementTimeout_)
        kept_.clear();
    statementTimeout_ = t;
}

void Connection::open()
{
    if (inUse_)
        return;
    const ConnectSpec spec = beforeConnect_ ? beforeConnect_() : ConnectSpec{};
    const bool reusable = hdbc_ && spec == connectedTo_ && clock_() - idleSince_ < kKeepIdle;
    if (!reusable && rehearsal_) {
        // A new link would not be in the rehearsal's transaction: what came after would be kept.
        disconnect();
        throw DbError("the rehearsal's connection to " + name_ + " was given up; nothing was kept");
    }
    if (!reusable) {
        disconnect();
        connect(spec);
        inUse_ = true;
        try {
            prepareSession();
        } catch (...) {
            disconnect();
            throw;
        }
    }
    inUse_ = true;
}

void Connection::connect(const ConnectSpec& spec)
{
    platform::holdOdbcConfigurationLibrary();
    SQLHDBC h = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, odbc::environment(), &h)))
        throw odbc::error(SQL_HANDLE_ENV, odbc::environment());
    // A silent server must not hold the program for ever.
    SQLSetConnectAttrW(h, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout_.count())), 0);
    SQLRETURN rc;
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(loginTimeout_ + kLoginGrace);
    const liveness::BoundedWait waiting(bound + kLoginGrace);
    LoginDeadline deadline(bound);
    const std::optional<std::string> sqlite = sqliteWithBusyLimit(spec, statementTimeout_);
    const DriverTarget driver = driverTarget(spec);
    if (sqlite || driver.connectionString || !spec.connectionString.empty()) {
        std::u16string in = odbc::wide(sqlite                     ? *sqlite
                                       : driver.connectionString ? *driver.connectionString
                                                                 : spec.connectionString);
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
    if (deadline.stop()) {
        // Given up on: a link that answers only now is not trusted either.
        if (SQL_SUCCEEDED(rc))
            SQLDisconnect(h);
        SQLFreeHandle(SQL_HANDLE_DBC, h);
        throw DbError("De database antwoordde niet binnen " + std::to_string(loginTimeout_.count())
                          + " s op de aanmelding",
                      "HYT00", false, DbCause::TimeOut);
    }
    if (!SQL_SUCCEEDED(rc)) {
        // Said as a database that cannot be reached, and where it is, before
        // the driver's own words (which may name neither the port nor the source).
        const DbError e = odbc::error(SQL_HANDLE_DBC, h);
        SQLFreeHandle(SQL_HANDLE_DBC, h);
        throw DbError("Geen verbinding met " + describeConnectTarget(spec) + ": " + e.what(), e.sqlState(), false,
                      e.cause());
    }
    hdbc_ = h;
    connectedTo_ = spec;
    procedures_ = -1;
    dbms_.clear();
    quote_.clear();
    quoteKnown_ = false;
    inTransaction_ = false;
    autocommit_ = true;
    countsFoundRows_ = driver.countsFoundRows;
}

void Connection::prepareSession()
{
    const std::string& dbms = dbmsName();
    if (dbms == "MariaDB" || dbms == "MySQL") {
        // A value the column cannot hold is refused, not cut or clipped with
        // only a warning: a ride must hold what the service sent, or not be booked.
        execDirect("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')");
        // The driver does not apply the query time-out to a statement that
        // waits for a lock (a row lock waits innodb_lock_wait_timeout, 50 s
        // by default; a table lock lock_wait_timeout, a year): the server does.
        if (statementTimeout_.count() > 0) {
            const std::string limit = std::to_string(statementTimeout_.count());
            execDirect("SET SESSION max_statement_time = " + limit + ", innodb_lock_wait_timeout = " + limit
                       + ", lock_wait_timeout = " + limit);
        }
    } else if (dbms == "SQLite") {
        // The driver does not end a statement at the query time-out; waiting
        // for another writer's lock is bounded here and by its Timeout key
        // (see sqliteWithBusyLimit), half the limit each.
        if (statementTimeout_.count() > 0)
            execDirect("PRAGMA busy_timeout = " + std::to_string(statementTimeout_.count() * 500));
    }
}

void Connection::close()
{
    if (!inUse_)
        return;
    if (inTransaction_)
        rollback();
    inUse_ = false;
    idleSince_ = clock_();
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
    kept_.clear();  // their handles go before the connection's
    if (inTransaction_ || !autocommit_) {
        SQLEndTran(SQL_HANDLE_DBC, dbc(hdbc_), SQL_ROLLBACK);
        inTransaction_ = false;
    }
    rehearsal_ = false;
    SQLDisconnect(dbc(hdbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc(hdbc_));
    hdbc_ = nullptr;
    inUse_ = false;
}

std::string Connection::targetKey() const
{
    if (connectedTo_.connectionString.empty()) {
        return "dsn:" + platform::lowerAscii(connectedTo_.dsn);
    }
    // The connection string without its login (UID, PWD), keys in any case.
    std::string key;
    for (const std::string& part : connectionStringParts(connectedTo_.connectionString))
        if (const std::string name = partKey(part); name != "UID" && name != "PWD")
            key += part + ";";
    return "odbc:" + key;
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

Statement& Connection::kept(std::string_view sql)
{
    open();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->first == sql) {
            if (it + 1 != kept_.end())
                std::rotate(it, it + 1, kept_.end());
            return *kept_.back().second;
        }
    auto statement = std::make_unique<Statement>(*this, sql);
    if (kept_.size() >= kKeptStatements)
        kept_.erase(kept_.begin());
    kept_.emplace_back(std::string(sql), std::move(statement));
    return *kept_.back().second;
}

void Connection::setAutocommit(bool on)
{
    odbc::check(SQLSetConnectAttrW(dbc(hdbc_), SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                SQL_HANDLE_DBC, hdbc_);
    autocommit_ = on;
}

void Connection::begin()
{
    open();
    if (rehearsal_)
        return;
    // Switched once per run, not per trip: each switch is a round trip.
    if (autocommit_)
        setAutocommit(false);
    inTransaction_ = true;
}

void Connection::beforeStatement(bool needsNoTransaction)
{
    open();
    // Outside a transaction a statement commits itself, as it did before
    // the link came into manual-commit mode.
    if (!inTransaction_ && !autocommit_ && !needsNoTransaction)
        setAutocommit(true);
}

void Connection::commit()
{
    if (rehearsal_ && inTransaction_)
        return;
    if (!hdbc_ || !inTransaction_)
        throw DbError("No transaction is open on " + name_);
    // The engine's name first: asking for it after a failed commit would
    // clear the commit's diagnostics (a deferred constraint's 23505).
    const std::string dbms = dbmsName();
    SQLRETURN rc;
    {
        const liveness::BoundedWait waiting(statementTimeout_ + std::chrono::seconds(10));
        rc = SQLEndTran(SQL_HANDLE_DBC, dbc(hdbc_), SQL_COMMIT);
    }
    odbc::check(rc, SQL_HANDLE_DBC, hdbc_, dbms);
    inTransaction_ = false;
}

void Connection::rollback() noexcept
{
    if (!hdbc_ || !inTransaction_ || rehearsal_)
        return;
    SQLEndTran(SQL_HANDLE_DBC, dbc(hdbc_), SQL_ROLLBACK);
    inTransaction_ = false;
}

void Connection::beginRehearsal()
{
    begin();
    rehearsal_ = true;
}

void Connection::endRehearsal() noexcept
{
    rehearsal_ = false;
    rollback();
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

std::string Connection::quotedName(const std::string& column)
{
    if (!quoteKnown_) {
        quote_ = info(SQL_IDENTIFIER_QUOTE_CHAR);
        if (quote_ == " ")
            quote_.clear();  // the driver's way of saying it has none
        quoteKnown_ = true;
    }
    if (quote_.empty())
        return column;
    std::string quoted = quote_;
    for (char c : column) {
        quoted += c;
        if (std::string(1, c) == quote_)
            quoted += c;  // a quote inside the name is doubled
    }
    return quoted + quote_;
}

std::string Connection::catalogName(const std::string& name)
{
    open();
    SQLUSMALLINT identifierCase = 0;
    SQLGetInfoW(dbc(hdbc_), SQL_IDENTIFIER_CASE, &identifierCase, sizeof identifierCase, nullptr);
    if (identifierCase == SQL_IC_UPPER)
        return platform::upperAscii(name);
    if (identifierCase == SQL_IC_LOWER)
        return platform::lowerAscii(name);
    return name;
}

std::vector<std::string> Connection::keyColumns(const std::string& table)
{
    const std::string name = catalogName(table);
    std::vector<std::string> columns = Statement::primaryKeys(*this, name);
    if (columns.empty())
        columns = Statement::bestRowIdentifier(*this, name);
    return columns;
}

std::vector<ColumnInfo> Connection::columns(const std::string& table)
{
    return Statement::columns(*this, catalogName(table));
}

bool Connection::isIndexed(const std::string& table, const std::string& column)
{
    const std::vector<std::string> leading = Statement::leadingIndexColumns(*this, catalogName(table));
    return std::any_of(leading.begin(), leading.end(),
                       [&](const std::string& c) { return platform::sameIgnoringAsciiCase(c, column); });
}

bool Connection::hasProcedure(const std::string& name)
{
    const std::string wanted = catalogName(name);
    const std::vector<std::string> found = Statement::procedures(*this, wanted);
    // The name is a pattern to the driver ("_" matches any character).
    return std::any_of(found.begin(), found.end(),
                       [&](const std::string& f) { return platform::sameIgnoringAsciiCase(f, wanted); });
}

}  // namespace orvanta::db
