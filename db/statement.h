#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_catalog.h"
#include "db/value.h"
#include "liveness/bounded_wait.h"

namespace orvanta::db {

class Connection;

// One row read: the result's column names and their values.
struct Row {
    std::vector<std::string> names;
    std::vector<Value> values;

    // By name, without regard to case (engines fold names differently);
    // throws DbError when the result has no such column.
    const Value& operator[](std::string_view column) const;
};

// A prepared statement on a connection (opened on demand). Parameters are
// bound by position (0-based) and by type: text as UTF-16 with its exact
// length, whole numbers, exact decimals, date-times as timestamps, NULL.
class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(std::size_t index, Value value);
    Statement& bindAll(const std::vector<Value>& values);
    // An integer output parameter (a procedure's), read after execute().
    Statement& bindOutputInteger(std::size_t index);

    // Runs the statement: again and again with new values where it is kept
    // (Connection::kept), the binding unchanged where the values' kinds are.
    void execute();
    // Lets go of the result (a no-op when there is none).
    void closeCursor() noexcept;
    // It touches no table (a lock's release): run as it is, outside a
    // transaction too, without switching the connection's commit mode.
    Statement& needsNoTransaction()
    {
        needsNoTransaction_ = true;
        return *this;
    }
    std::int64_t rowsAffected();
    std::optional<std::int64_t> outputInteger(std::size_t index) const;

    // Moves to the next row of the result and reads it whole.
    bool next();
    const Row& row() const { return row_; }
    const Value& value(std::size_t column) const { return row_.values.at(column); }
    const Value& value(std::string_view column) const { return row_[column]; }

    // Every remaining row.
    std::vector<Row> rows();

    // Catalog questions, answered from the driver's own functions: an empty
    // list when the table has no such columns, a DbError with the driver's
    // diagnostic when the driver cannot answer.
    static std::vector<std::string> primaryKeys(Connection& connection, const std::string& table);
    static std::vector<std::string> bestRowIdentifier(Connection& connection, const std::string& table);
    static std::vector<ColumnInfo> columns(Connection& connection, const std::string& table);
    static std::vector<std::string> procedures(Connection& connection, const std::string& name);
    // The first column of each of the table's indexes.
    static std::vector<std::string> leadingIndexColumns(Connection& connection, const std::string& table);

private:
    struct Binding;
    struct Parameter;
    Statement(Connection& connection);
    void bindParameter(std::size_t index, const Binding& binding);
    void describeResult();
    Value readColumn(std::size_t column);
    void drainCountsOnSqlServer();
    liveness::BoundedWait waiting() const;
    [[noreturn]] void fail();

    Connection& connection_;
    void* hstmt_ = nullptr;
    std::vector<Parameter> parameters_;
    std::vector<short> columnTypes_;
    Row row_;
    bool described_ = false;  // a prepared statement's result keeps its columns
    bool cursorOpen_ = false;
    bool needsNoTransaction_ = false;
    std::optional<std::int64_t> rowCount_;
};

// A statement the connection keeps for as long as it stays connected
// (Connection::kept), for one use: its result is let go at the end of the scope.
class KeptStatement {
public:
    KeptStatement(Connection& connection, std::string_view sql);
    ~KeptStatement() { statement_.closeCursor(); }
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;
    Statement* operator->() { return &statement_; }
    Statement& operator*() { return statement_; }

private:
    Statement& statement_;
};

}  // namespace orvanta::db
