#include "intake/column_values.h"

#include <QStringList>

#include "db/statement.h"

namespace orvanta::intake {

void ColumnValues::set(const QString& column, db::Value value)
{
    if (const std::string* t = value.text(); t && t->empty())
        value = db::Value::null(db::Value::Kind::Text);
    for (auto& [name, v] : values_)
        if (name == column) {
            v = std::move(value);
            return;
        }
    values_.emplace_back(column, std::move(value));
}

const db::Value* ColumnValues::find(const QString& column) const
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
    db::KeptStatement s(c, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                               .toStdString());
    std::size_t i = 0;
    for (const auto& [name, v] : values_)
        s->bind(i++, v);
    s->execute();
}

bool ColumnValues::update(db::Connection& c, const QString& table, const QString& where,
                          const std::vector<db::Value>& whereValues) const
{
    QStringList sets;
    for (const auto& [name, v] : values_)
        sets << name + QStringLiteral(" = ?");
    db::KeptStatement s(
        c,
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")), where).toStdString());
    std::size_t i = 0;
    for (const auto& [name, v] : values_)
        s->bind(i++, v);
    for (const db::Value& v : whereValues)
        s->bind(i++, v);
    s->execute();
    if (s->rowsAffected() > 0)
        return true;
    if (c.countsFoundRows())
        return false;
    // MariaDB without FOUND_ROWS counts the rows it changed, not those it
    // matched: a row rewritten with the values it already holds counts 0, so ask.
    db::Statement count(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where).toStdString());
    count.bindAll(whereValues);
    count.execute();
    return count.next() && count.value(0).toInteger() > 0;
}

}  // namespace orvanta::intake
