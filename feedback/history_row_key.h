#pragma once

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"

namespace orvanta::feedback {

// How a VELBOHIS row read by the feedback is found again to write its PROC_ID:
// by the key columns the driver reports (primary key, else best row
// identifier), or, without any, by every column read, null-safe, accepting
// the change only when exactly one row matches.
class HistoryRowKey {
public:
    explicit HistoryRowKey(db::Connection& connection);

    // Columns to read besides the job's own, so the row can be found again.
    const std::vector<std::string>& keyColumns() const { return keyColumns_; }

    // Sets PROC_ID of the row read as `row` (with the key columns and the job's columns).
    void setProcId(db::Connection& connection, const db::Row& row, const db::Value& procId) const;

private:
    std::vector<std::string> keyColumns_;
};

}  // namespace orvanta::feedback
