#include "db/statement.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/connection.h"
#include "db/odbc_api.h"
#include "liveness/bounded_wait.h"
#include "platform/ascii_case.h"

namespace orvanta::db {
namespace {

SQLHSTMT stmt(void* h)
{
    return static_cast<SQLHSTMT>(h);
}

// Longer texts go as long data: SQL Server's NVARCHAR stops at 4,000 characters.
constexpr std::size_t kLongText = 4000;

// A driver needs a moment past the time limit to cancel and report.
constexpr auto kCancelGrace = std::chrono::seconds(10);

}  // namespace

struct Statement::Binding {
    SQLSMALLINT io = 0, cType = 0, sqlType = 0, digits = 0;
    SQLULEN size = 0;
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
    bool operator==(const Binding&) const = default;
};

// A bound parameter's own storage; the driver reads it at execute(). A
// statement executed again with values of the same kind keeps its binding:
// the storage stays where it is and only its contents change.
struct Statement::Parameter {
    bool bound = false;
    bool output = false;
    Value value;
    std::u16string text;
    std::string decimalText;
    std::int64_t integer = 0;
    SQLINTEGER outputInteger = 0;
    double real = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQLLEN indicator = 0;
    std::optional<Binding> given;  // what the driver was last given for it
};

// Searches from the left, so of two columns with the same name the first wins. An absent name
// throws instead of passing for a null value.
const Value& Row::operator[](std::string_view column) const
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (platform::sameIgnoringAsciiCase(names[i], column))
            return values[i];
    throw DbError("The result has no column " + std::string(column));
}

Statement::Statement(Connection& connection) : connection_(connection)
{
    SQLHDBC dbc = static_cast<SQLHDBC>(connection_.handle());
    SQLHSTMT h = SQL_NULL_HSTMT;
    // There is no statement handle to ask when this fails, so the diagnostics come from the
    // connection.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h)))
        throw odbc::error(SQL_HANDLE_DBC, dbc);
    hstmt_ = h;
    // Set before anything is prepared. The result is not checked: a driver that refuses the
    // attribute still gets to run the statement.
    if (const auto limit = connection_.statementTimeout(); limit.count() > 0)
        SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(limit.count())), 0);
}

// The caller holds the returned object for as long as the driver call may block. A limit of 30
// seconds is announced as 40, the grace included.
liveness::BoundedWait Statement::waiting() const
{
    const auto limit = connection_.statementTimeout();
    // Without a limit the wait has no bound the watchdog could trust.
    return liveness::BoundedWait(limit.count() > 0 ? liveness::Clock::duration(limit + kCancelGrace)
                                                   : liveness::Clock::duration::zero());
}

Statement::Statement(Connection& connection, std::string_view sql) : Statement(connection)
{
    // The exact length: no terminating NUL reaches the driver.
    std::u16string text = odbc::wide(sql);
    const auto w = waiting();
    const SQLRETURN rc = SQLPrepareW(stmt(hstmt_), reinterpret_cast<SQLWCHAR*>(text.data()), SQLINTEGER(text.size()));
    if (!SQL_SUCCEEDED(rc)) {
        // The diagnostics live in the handle and must be read before it is freed.
        DbError e = odbc::error(SQL_HANDLE_STMT, hstmt_, connection_.dbmsName());
        SQLFreeHandle(SQL_HANDLE_STMT, stmt(hstmt_));
        // The delegated constructor has completed, so this throw still runs the destructor; the
        // null keeps it from freeing the handle a second time.
        hstmt_ = nullptr;
        throw e;
    }
}

Statement::~Statement()
{
    if (hstmt_) {
        closeCursor();
        SQLFreeHandle(SQL_HANDLE_STMT, stmt(hstmt_));
    }
}

// Call this straight after the failed call, since the next ODBC call on the handle replaces its
// diagnostics. The engine's name lets native codes be classed, such as SQLite's 19 as a data
// error.
void Statement::fail()
{
    throw odbc::error(SQL_HANDLE_STMT, hstmt_, connection_.dbmsName());
}

Statement& Statement::bind(std::size_t index, Value value)
{
    if (parameters_.size() <= index)
        parameters_.resize(index + 1);
    Parameter& p = parameters_[index];
    p.bound = true;
    p.output = false;
    p.value = std::move(value);
    return *this;
}

// Fills the positions from 0 up. A list shorter than an earlier one leaves the later entries bound
// to their old values.
Statement& Statement::bindAll(const std::vector<Value>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(i, values[i]);
    return *this;
}

Statement& Statement::bindOutputInteger(std::size_t index)
{
    // The null is a placeholder that makes the entry count as bound; execute() checks the output
    // flag before it looks at the value.
    bind(index, Value::null(Value::Kind::Integer));
    parameters_[index].output = true;
    return *this;
}

void Statement::execute()
{
    connection_.beforeStatement(needsNoTransaction_);
    closeCursor();
    // Text is declared with its length where the engine plans by it (SQL
    // Server); elsewhere with one size, so the binding outlives a value.
    const bool exactTextSize = connection_.dbmsName().find("SQL Server") != std::string::npos;
    // Parameters are bound here, once their storage no longer moves.
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        Parameter& p = parameters_[i];
        if (!p.bound)
            throw DbError("Parameter " + std::to_string(i + 1) + " has no value");
        Binding b;
        b.io = SQL_PARAM_INPUT;
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WVARCHAR;
        b.size = 1;
        b.indicator = &p.indicator;
        p.indicator = 0;
        if (p.output) {
            // Indicator 0, not NULL, before the call: some drivers otherwise
            // hand the number back as text.
            p.outputInteger = 0;
            b = {SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 10, &p.outputInteger, sizeof p.outputInteger,
                 &p.indicator};
            bindParameter(i, b);
            continue;
        }
        switch (p.value.kind()) {
        case Value::Kind::Integer:
            p.integer = 0;
            if (const auto* v = p.value.integer())
                p.integer = *v;
            b.cType = SQL_C_SBIGINT;
            b.sqlType = p.integer >= std::numeric_limits<std::int32_t>::min()
                             && p.integer <= std::numeric_limits<std::int32_t>::max()
                          ? SQL_INTEGER
                          : SQL_BIGINT;
            b.size = b.sqlType == SQL_INTEGER ? 10 : 19;
            b.data = &p.integer;
            b.bufferLength = sizeof p.integer;
            break;
        case Value::Kind::Real:
            p.real = 0;
            if (const auto* v = p.value.real())
                p.real = *v;
            b.cType = SQL_C_DOUBLE;
            b.sqlType = SQL_DOUBLE;
            b.size = 15;
            b.data = &p.real;
            b.bufferLength = sizeof p.real;
            break;
        case Value::Kind::Decimal: {
            const Decimal d = p.value.decimal() ? *p.value.decimal() : Decimal{};
            p.decimalText.assign(d.text());
            b.cType = SQL_C_CHAR;
            b.sqlType = SQL_DECIMAL;
            b.size = 18;
            b.digits = SQLSMALLINT(d.scale);
            b.data = p.decimalText.data();
            b.bufferLength = SQLLEN(p.decimalText.capacity());
            p.indicator = SQLLEN(p.decimalText.size());
            break;
        }
        case Value::Kind::DateTime: {
            const DateTime t = p.value.dateTime() ? *p.value.dateTime() : DateTime{};
            p.timestamp = SQL_TIMESTAMP_STRUCT{SQLSMALLINT(t.year),
                                               SQLUSMALLINT(t.month),
                                               SQLUSMALLINT(t.day),
                                               SQLUSMALLINT(t.hour),
                                               SQLUSMALLINT(t.minute),
                                               SQLUSMALLINT(t.second),
                                               0};
            b.cType = SQL_C_TYPE_TIMESTAMP;
            b.sqlType = SQL_TYPE_TIMESTAMP;
            b.size = 19;
            b.data = &p.timestamp;
            b.bufferLength = sizeof p.timestamp;
            break;
        }
        case Value::Kind::Text:
            p.text.clear();
            if (const auto* v = p.value.text())
                p.text.assign(odbc::wide(*v));
            b.cType = SQL_C_WCHAR;
            b.sqlType = p.text.size() > kLongText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            b.size = std::max<std::size_t>(p.text.size(), exactTextSize || p.text.size() > kLongText ? 1 : kLongText);
            b.data = p.text.data();  // never null, also for ""
            b.bufferLength = SQLLEN(p.text.capacity() * sizeof(char16_t));
            p.indicator = SQLLEN(p.text.size() * sizeof(char16_t));
            break;
        }
        if (p.value.isNull())
            p.indicator = SQL_NULL_DATA;
        bindParameter(i, b);
    }
    {
        const auto w = waiting();
        const SQLRETURN rc = SQLExecute(stmt(hstmt_));
        cursorOpen_ = true;
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            fail();
    }
    row_.values.clear();
    rowCount_.reset();
    drainCountsOnSqlServer();
}

void Statement::bindParameter(std::size_t index, const Binding& b)
{
    Parameter& p = parameters_[index];
    if (p.given == b)
        return;
    p.given.reset();
    const SQLRETURN rc = SQLBindParameter(stmt(hstmt_), SQLUSMALLINT(index + 1), b.io, b.cType, b.sqlType, b.size,
                                          b.digits, b.data, b.bufferLength, b.indicator);
    if (!SQL_SUCCEEDED(rc))
        fail();
    p.given = b;
}

void Statement::closeCursor() noexcept
{
    if (cursorOpen_ && hstmt_)
        SQLFreeStmt(stmt(hstmt_), SQL_CLOSE);
    cursorOpen_ = false;
}

void Statement::drainCountsOnSqlServer()
{
    // SQL Server sends a count per statement a batch or trigger runs; an
    // error raised after the first count (a trigger without NOCOUNT) comes as
    // a later result and would be lost with it. A result with rows is read
    // by the caller and left alone.
    if (connection_.dbmsName().find("SQL Server") == std::string::npos)
        return;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt(hstmt_), &columns)) || columns > 0)
        return;
    // Taken before SQLMoreResults leaves the first result behind; rowsAffected() returns this
    // copy.
    SQLLEN count = 0;
    if (SQL_SUCCEEDED(SQLRowCount(stmt(hstmt_), &count)))
        rowCount_ = count;
    const auto w = waiting();
    for (;;) {
        // Later results are discarded and only a failure among them matters. SQL Server also
        // delivers output parameters only once its results are used up.
        const SQLRETURN rc = SQLMoreResults(stmt(hstmt_));
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            fail();
    }
}

// Uses the count saved while draining, else asks the driver now. A driver that does not know the
// count reports -1, which is passed on, so a caller comparing with 1 sees a mismatch.
std::int64_t Statement::rowsAffected()
{
    if (rowCount_)
        return *rowCount_;
    SQLLEN count = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(stmt(hstmt_), &count)))
        fail();
    return count;
}

// Call after execute(): before it, an output parameter reads as 0, not as empty. An input
// parameter and a NULL result both give an empty optional, and an index past the list makes at()
// throw std::out_of_range.
std::optional<std::int64_t> Statement::outputInteger(std::size_t index) const
{
    const Parameter& p = parameters_.at(index);
    if (!p.output || p.indicator == SQL_NULL_DATA)
        return std::nullopt;
    return p.outputInteger;
}

// Runs at the first next() after an execution. A statement without a result set has 0 columns, so
// the names stay empty and next() returns false without fetching.
void Statement::describeResult()
{
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt(hstmt_), &count)))
        fail();
    row_.names.assign(std::size_t(count), {});
    columnTypes_.assign(std::size_t(count), 0);
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt(hstmt_), SQLUSMALLINT(c), name, SQLSMALLINT(std::size(name)),
                                           &nameLength, &type, &size, &digits, &nullable)))
            fail();
        // The reported length is that of the full name even when it was cut, hence the cap: a name
        // of 300 characters keeps its first 255.
        row_.names[std::size_t(c - 1)] = odbc::narrow(
            name, std::min<std::size_t>(std::size_t(nameLength), std::size(name) - 1));
        columnTypes_[std::size_t(c - 1)] = type;
    }
    described_ = true;
}

bool Statement::next()
{
    if (!described_)
        describeResult();
    if (row_.names.empty())
        return false;
    const auto w = waiting();
    const SQLRETURN rc = SQLFetch(stmt(hstmt_));
    if (rc == SQL_NO_DATA)
        return false;
    if (!SQL_SUCCEEDED(rc))
        fail();
    // Columns are read in order, once each: not every driver allows more.
    row_.values.clear();
    for (std::size_t c = 0; c < row_.names.size(); ++c)
        row_.values.push_back(readColumn(c));
    return true;
}

// Collects the rows from the current position on, each copied with its column names; rows already
// taken with next() are not among them.
std::vector<Row> Statement::rows()
{
    std::vector<Row> all;
    while (next())
        all.push_back(row_);
    return all;
}

// The type found by describeResult() decides how the column is fetched, and a NULL keeps the kind
// that belongs to that type.
Value Statement::readColumn(std::size_t column)
{
    const SQLUSMALLINT number = SQLUSMALLINT(column + 1);
    SQLLEN indicator = 0;
    switch (columnTypes_[column]) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT: {
        std::int64_t v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt(hstmt_), number, SQL_C_SBIGINT, &v, sizeof v, &indicator)))
            fail();
        return indicator == SQL_NULL_DATA ? Value::null(Value::Kind::Integer) : Value(v);
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt(hstmt_), number, SQL_C_DOUBLE, &v, sizeof v, &indicator)))
            fail();
        return indicator == SQL_NULL_DATA ? Value::null(Value::Kind::Real) : Value(v);
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!SQL_SUCCEEDED(SQLGetData(stmt(hstmt_), number, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator)))
            fail();
        if (indicator == SQL_NULL_DATA)
            return Value::null(Value::Kind::DateTime);
        // Fractions of a second are dropped; a plain date arrives with the time 00:00:00.
        return Value(DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second});
    }
    default: break;
    }
    // Everything else is read as text, piece by piece.
    std::u16string text;
    SQLWCHAR buffer[1024];
    for (;;) {
        const SQLRETURN rc = SQLGetData(stmt(hstmt_), number, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        // The value ended exactly with the previous piece, or the driver tells the end by a
        // separate call.
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            fail();
        if (indicator == SQL_NULL_DATA) {
            const short type = columnTypes_[column];
            return Value::null(type == SQL_DECIMAL || type == SQL_NUMERIC ? Value::Kind::Decimal : Value::Kind::Text);
        }
        const std::size_t room = std::size(buffer) - 1;  // the driver ends each piece with a NUL
        // The indicator gives the bytes that were left before this call, not those delivered. With
        // 5,000 bytes left, 2,500 units, the pieces add 1,023, 1,023 and 454. SQL_NO_TOTAL means
        // the driver does not know, and the buffer is taken as full.
        const std::size_t got = indicator == SQL_NO_TOTAL || std::size_t(indicator) / sizeof(SQLWCHAR) > room
                                  ? room
                                  : std::size_t(indicator) / sizeof(SQLWCHAR);
        text.append(reinterpret_cast<const char16_t*>(buffer), got);
        // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means the text was cut and more
        // follows.
        if (rc == SQL_SUCCESS)
            break;
    }
    // Converted only when complete, since a surrogate pair may be split between two pieces.
    std::string utf8 = QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString();
    const short type = columnTypes_[column];
    if (type == SQL_DECIMAL || type == SQL_NUMERIC) {
        try {
            return Value(Decimal::parse(utf8));
        } catch (const DbError&) {
            // an engine's own notation (SQLite may give "1.0e+20"): as text
        }
    }
    return Value(std::move(utf8));
}

std::vector<std::string> Statement::primaryKeys(Connection& connection, const std::string& table)
{
    connection.beforeStatement(false);
    Statement s(connection);
    std::u16string name = odbc::wide(table);
    if (!SQL_SUCCEEDED(SQLPrimaryKeysW(stmt(s.hstmt_), nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(name.data()),
                                       SQLSMALLINT(name.size()))))
        s.fail();
    std::vector<std::pair<std::int64_t, std::string>> columns;
    while (s.next())
        columns.emplace_back(s.value(4).toInteger(), s.value(3).toText());  // KEY_SEQ, COLUMN_NAME
    std::sort(columns.begin(), columns.end());
    std::vector<std::string> names;
    for (auto& [seq, column] : columns)
        names.push_back(column);
    return names;
}

std::vector<std::string> Statement::bestRowIdentifier(Connection& connection, const std::string& table)
{
    connection.beforeStatement(false);
    Statement s(connection);
    std::u16string name = odbc::wide(table);
    if (!SQL_SUCCEEDED(SQLSpecialColumnsW(stmt(s.hstmt_), SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                          reinterpret_cast<SQLWCHAR*>(name.data()), SQLSMALLINT(name.size()),
                                          SQL_SCOPE_TRANSACTION, SQL_NULLABLE)))
        s.fail();
    std::vector<std::string> names;
    while (s.next()) {
        // Pseudo columns (a row id the engine keeps) cannot be read like columns.
        if (s.value(7).toInteger() == SQL_PC_PSEUDO)
            continue;
        names.push_back(s.value(1).toText());
    }
    return names;
}

std::vector<ColumnInfo> Statement::columns(Connection& connection, const std::string& table)
{
    connection.beforeStatement(false);
    Statement s(connection);
    std::u16string name = odbc::wide(table);
    const auto w = s.waiting();
    if (!SQL_SUCCEEDED(SQLColumnsW(stmt(s.hstmt_), nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(name.data()),
                                   SQLSMALLINT(name.size()), nullptr, 0)))
        s.fail();
    std::vector<ColumnInfo> columns;
    while (s.next())  // COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE
        columns.push_back({s.value(3).toText(), short(s.value(4).toInteger()), s.value(5).toText(),
                           s.value(6).isNull() ? 0 : s.value(6).toInteger()});
    return columns;
}

std::vector<std::string> Statement::procedures(Connection& connection, const std::string& name)
{
    connection.beforeStatement(false);
    Statement s(connection);
    std::u16string wanted = odbc::wide(name);
    const auto w = s.waiting();
    if (!SQL_SUCCEEDED(SQLProceduresW(stmt(s.hstmt_), nullptr, 0, nullptr, 0,
                                      reinterpret_cast<SQLWCHAR*>(wanted.data()), SQLSMALLINT(wanted.size()))))
        s.fail();
    std::vector<std::string> names;
    while (s.next())
        names.push_back(s.value(2).toText());  // PROCEDURE_NAME
    return names;
}

std::vector<std::string> Statement::leadingIndexColumns(Connection& connection, const std::string& table)
{
    connection.beforeStatement(false);
    Statement s(connection);
    std::u16string name = odbc::wide(table);
    const auto w = s.waiting();
    if (!SQL_SUCCEEDED(SQLStatisticsW(stmt(s.hstmt_), nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(name.data()),
                                      SQLSMALLINT(name.size()), SQL_INDEX_ALL, SQL_QUICK)))
        s.fail();
    std::vector<std::string> columns;
    while (s.next())  // TYPE, ORDINAL_POSITION, COLUMN_NAME; the table's own statistics row has no column
        if (s.value(6).toInteger() != SQL_TABLE_STAT && s.value(7).toInteger() == 1 && !s.value(8).isNull())
            columns.push_back(s.value(8).toText());
    return columns;
}

KeptStatement::KeptStatement(Connection& connection, std::string_view sql) : statement_(connection.kept(sql))
{}

}  // namespace orvanta::db
