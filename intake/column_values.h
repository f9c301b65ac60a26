#pragma once

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

#include "db/connection.h"

namespace orvanta::intake {

// Column values of one row in assignment order; a later value for the same
// column replaces the earlier one in place.
class ColumnValues {
public:
    void set(const QString& column, const QVariant& value);
    const QVariant* find(const QString& column) const;

    // INSERT INTO table (...) VALUES (?, ...), every value bound.
    void insert(db::Connection& c, const QString& table) const;
    // UPDATE table SET ... WHERE <where>, with the where's values bound after ours.
    int update(db::Connection& c, const QString& table, const QString& where, const QVariantList& whereValues) const;

private:
    std::vector<std::pair<QString, QVariant>> values_;
};

}  // namespace orvanta::intake
