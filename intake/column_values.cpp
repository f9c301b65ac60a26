#include "intake/column_values.h"

#include <QStringList>

namespace orvanta::intake {

void ColumnValues::set(const QString& column, const QVariant& value)
{
    for (auto& [name, v] : values_)
        if (name == column) {
            v = value;
            return;
        }
    values_.emplace_back(column, value);
}

const QVariant* ColumnValues::find(const QString& column) const
{
    for (const auto& [name, v] : values_)
        if (name == column)
            return &v;
    return nullptr;
}

void ColumnValues::insert(db::Connection& c, const QString& table) const
{
    QStringList names, marks;
    for (const auto& [name, v] : values_) {
        names << name;
        marks << QStringLiteral("?");
    }
    QSqlQuery q = c.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    int i = 0;
    for (const auto& [name, v] : values_)
        q.bindValue(i++, v);
    db::Connection::exec(q);
}

int ColumnValues::update(db::Connection& c, const QString& table, const QString& where,
                         const QVariantList& whereValues) const
{
    QStringList sets;
    for (const auto& [name, v] : values_)
        sets << name + QStringLiteral(" = ?");
    QSqlQuery q = c.prepare(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")), where));
    int i = 0;
    for (const auto& [name, v] : values_)
        q.bindValue(i++, v);
    for (const QVariant& v : whereValues)
        q.bindValue(i++, v);
    db::Connection::exec(q);
    return q.numRowsAffected();
}

}  // namespace orvanta::intake
