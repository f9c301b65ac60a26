#include "feedback/history_row_key.h"

#include "db/errors.h"

namespace orvanta::feedback {

HistoryRowKey::HistoryRowKey(db::Connection& connection) : keyColumns_(connection.keyColumns("VELBOHIS")) {}

void HistoryRowKey::setProcId(db::Connection& connection, const db::Row& row, const db::Value& procId) const
{
    std::string where;
    std::vector<db::Value> values;
    const auto add = [&](const std::string& condition) { where += (where.empty() ? "" : " AND ") + condition; };
    if (!keyColumns_.empty()) {
        for (const std::string& column : keyColumns_) {
            add(column + " = ?");
            values.push_back(row[column]);
        }
    } else {
        for (std::size_t i = 0; i < row.names.size(); ++i) {
            if (row.values[i].isNull()) {
                add(row.names[i] + " IS NULL");
            } else {
                add(row.names[i] + " = ?");
                values.push_back(row.values[i]);
            }
        }
    }
    connection.begin();
    try {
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
        if (changed != 1)
            throw db::DbError("VELBOHIS: " + std::to_string(changed)
                              + " rows match the history row read; PROC_ID was not changed");
        connection.commit();
    } catch (...) {
        connection.rollback();
        throw;
    }
}

}  // namespace orvanta::feedback
