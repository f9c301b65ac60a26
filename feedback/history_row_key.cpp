#include "feedback/history_row_key.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlIndex>

#include "db/errors.h"

namespace orvanta::feedback {

HistoryRowKey::HistoryRowKey(db::Connection& connection)
{
    // Qt asks the driver with SQLPrimaryKeys and falls back to SQLSpecialColumns.
    const QSqlIndex index = connection.database().primaryIndex(QStringLiteral("VELBOHIS"));
    for (int i = 0; i < index.count(); ++i)
        keyColumns_ << index.fieldName(i);
}

void HistoryRowKey::setProcId(db::Connection& connection, const QSqlRecord& row, const QVariant& procId) const
{
    QStringList where;
    QVariantList values;
    if (!keyColumns_.isEmpty()) {
        for (const QString& column : keyColumns_) {
            where << column + QStringLiteral(" = ?");
            values << row.value(column);
        }
    } else {
        for (int i = 0; i < row.count(); ++i) {
            const QSqlField field = row.field(i);
            if (field.isNull()) {
                where << field.name() + QStringLiteral(" IS NULL");
            } else {
                where << field.name() + QStringLiteral(" = ?");
                values << field.value();
            }
        }
    }
    connection.begin();
    try {
        QSqlQuery q = connection.prepare(QStringLiteral("UPDATE VELBOHIS SET PROC_ID = ? WHERE ")
                                         + where.join(QStringLiteral(" AND ")));
        q.bindValue(0, procId);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i + 1, values[i]);
        db::Connection::exec(q);
        const int changed = q.numRowsAffected();
        q.finish();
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
