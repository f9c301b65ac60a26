#include "feedback/history_row_key.h"

#include "db/errors.h"

namespace orvanta::feedback {

HistoryRowKey::HistoryRowKey(db::Connection& connection) : keyColumns_(connection.keyColumns("VELBOHIS"))
{
    for (const std::string& column : keyColumns_)
        quotedKeyColumns_.push_back(connection.quotedName(column));
}

std::string HistoryRowKey::condition(db::Connection& connection, const db::Row& row,
                                     std::vector<db::Value>& values) const
{
    std::string where;
    const auto add = [&](const std::string& condition) { where += (where.empty() ? "" : " AND ") + condition; };
    if (!keyColumns_.empty()) {
        for (std::size_t i = 0; i < keyColumns_.size(); ++i) {
            add(quotedKeyColumns_[i] + " = ?");
            values.push_back(row[keyColumns_[i]]);
        }
    } else {
        for (std::size_t i = 0; i < row.names.size(); ++i) {
            const std::string column = connection.quotedName(row.names[i]);
            // In SQL "= NULL" matches no row, so a null becomes IS NULL and adds no value. A
            // non-null floating-point column adds neither text nor value.
            if (row.values[i].isNull()) {
                add(column + " IS NULL");
            } else if (!row.values[i].real()) {
                add(column + " = ?");
                values.push_back(row.values[i]);
            }
        }
    }
    return where;
}

bool HistoryRowKey::stillUnreported(db::Connection& connection, const db::Row& row) const
{
    std::vector<db::Value> values;
    std::string where = condition(connection, row, values);
    const db::Value& procId = row["PROC_ID"];
    // PROC_ID is compared with the value read, not with the start setting; its value goes last, as
    // its question mark does.
    if (procId.isNull()) {
        where += " AND PROC_ID IS NULL";
    } else {
        where += " AND PROC_ID = ?";
        values.push_back(procId);
    }
    db::Statement count(connection, "SELECT COUNT(*) FROM VELBOHIS WHERE " + where);
    count.bindAll(values);
    count.execute();
    return count.next() && count.value(0).toInteger() > 0;
}

void HistoryRowKey::setProcId(db::Connection& connection, const db::Row& row, const db::Value& procId) const
{
    const std::int64_t changed = changeProcId(connection, row, procId);
    if (changed != 1)
        throw db::DbError("VELBOHIS: " + std::to_string(changed)
                          + " rows match the history row read; PROC_ID was not changed");
}

std::int64_t HistoryRowKey::changeProcId(db::Connection& connection, const db::Row& row,
                                         const db::Value& procId) const
{
    std::vector<db::Value> values;
    const std::string where = condition(connection, row, values);
    std::int64_t changed = 0;
    {
        db::Statement q(connection, "UPDATE VELBOHIS SET PROC_ID = ? WHERE " + where);
        q.bind(0, procId);
        for (std::size_t i = 0; i < values.size(); ++i)
            q.bind(i + 1, values[i]);
        q.execute();
        changed = q.rowsAffected();
    }
    if (changed == 0) {
        // MariaDB counts changed rows, not matched ones: a row already in
        // the end status counts 0. Count what the condition matches.
        db::Statement count(connection, "SELECT COUNT(*) FROM VELBOHIS WHERE " + where);
        count.bindAll(values);
        count.execute();
        changed = count.next() ? count.value(0).toInteger() : 0;
    }
    return changed;
}

}  // namespace orvanta::feedback
