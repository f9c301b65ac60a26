#include "intake/column_values.h"

#include <QStringList>

#include "db/errors.h"
#include "db/statement.h"

namespace orvanta::intake {
namespace {

// SQLite keeps any length in any column; the other engines refuse a text
// longer than the column, PostgreSQL without saying which column.
void refuseTooLong(db::Connection& c, const QString& table, const std::vector<std::pair<QString, db::Value>>& values)
{
    if (!c.rehearsing() || c.dbmsName() == "SQLite")
        return;
    const std::vector<db::ColumnInfo> columns = c.columns(table.toStdString());
    for (const auto& [name, v] : values) {
        const std::string* text = v.text();
        if (!text)
            continue;
        for (const db::ColumnInfo& column : columns)
            if (QString::fromStdString(column.name).compare(name, Qt::CaseInsensitive) == 0 && column.size > 0
                && QString::fromStdString(*text).size() > column.size)
                throw db::DbError("value too long for " + table.toStdString() + "." + name.toStdString() + ": "
                                      + std::to_string(QString::fromStdString(*text).size())
                                      + " characters written, the column takes " + std::to_string(column.size),
                                  "22001", true, db::DbCause::TooLong);
    }
}

}  // namespace

void ColumnValues::set(const QString& column, db::Value value)
{
    // The NULL keeps the kind Text; values that are not text pass unchanged.
    if (const std::string* t = value.text(); t && t->empty())
        value = db::Value::null(db::Value::Kind::Text);
    for (auto& [name, v] : values_)
        if (name == column) {
            v = std::move(value);
            return;
        }
    values_.emplace_back(column, std::move(value));
}

// The pointer leads into values_, so a later set() can make it dangle.
const db::Value* ColumnValues::find(const QString& column) const
{
    for (const auto& [name, v] : values_)
        if (name == column)
            return &v;
    return nullptr;
}

void ColumnValues::insert(db::Connection& c, const QString& table) const
{
    refuseTooLong(c, table, values_);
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
    refuseTooLong(c, table, values_);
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
