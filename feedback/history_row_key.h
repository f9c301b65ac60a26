#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"

namespace orvanta::feedback {

// How a VELBOHIS row read by the feedback is found again to write its PROC_ID:
// by the key columns the driver reports (primary key, else best row
// identifier), or, without any, by every column read except floating-point
// ones (a driver may read a double back rounded, so it would match nothing),
// null-safe, accepting the change only when exactly one row matches.
class HistoryRowKey {
public:
    explicit HistoryRowKey(db::Connection& connection);

    // Columns to read besides the job's own, so the row can be found again.
    const std::vector<std::string>& keyColumns() const { return keyColumns_; }
    // The same, quoted for the engine's SQL (a key column may be named `order`).
    const std::vector<std::string>& quotedKeyColumns() const { return quotedKeyColumns_; }

    // Whether the row read as `row` (with the key columns and the job's
    // columns) still has the PROC_ID it was read with: another link may have
    // reported and moved it since.
    bool stillUnreported(db::Connection& connection, const db::Row& row) const;

    // Sets PROC_ID of that row, inside the caller's transaction.
    void setProcId(db::Connection& connection, const db::Row& row, const db::Value& procId) const;
    // The same statement; the number of rows it matched, without judging it.
    std::int64_t changeProcId(db::Connection& connection, const db::Row& row, const db::Value& procId) const;

private:
    // The condition that finds the row again, and its values.
    std::string condition(db::Connection& connection, const db::Row& row, std::vector<db::Value>& values) const;

    std::vector<std::string> keyColumns_;
    std::vector<std::string> quotedKeyColumns_;
};

}  // namespace orvanta::feedback
