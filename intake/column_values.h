#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/value.h"

namespace orvanta::intake {

// Column values of one row in assignment order; a later value for the same
// column replaces the earlier one in place. An empty text is stored as NULL,
// the same on every engine. On a rehearsing connection (the check) a text
// longer than its column takes is refused before the statement, naming the
// column, where the engine would refuse it without naming it.
class ColumnValues {
public:
    void set(const QString& column, db::Value value);
    const db::Value* find(const QString& column) const;

    // INSERT INTO table (...) VALUES (?, ...), every value bound.
    void insert(db::Connection& c, const QString& table) const;
    // UPDATE table SET ... WHERE <where>, with the where's values bound after
    // ours; false when no row matches the where (any more).
    bool update(db::Connection& c, const QString& table, const QString& where,
                const std::vector<db::Value>& whereValues) const;

private:
    std::vector<std::pair<QString, db::Value>> values_;
};

}  // namespace orvanta::intake
