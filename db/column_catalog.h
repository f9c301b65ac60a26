#pragma once

#include <string>
#include <string_view>

namespace orvanta::db {

// A table's column as the driver's catalog describes it.
struct ColumnInfo {
    std::string name;
    short sqlType = 0;     // the ODBC SQL type (SQL_VARCHAR, SQL_INTEGER, ...)
    std::string typeName;  // the engine's own ("varchar", "int4", ...)
    long long size = 0;    // COLUMN_SIZE: a text column's characters (0: not told)
};

// What the link puts into a column or reads from it.
enum class ColumnUse {
    Text,
    Number,
    DateTime,
    Any,  // only asked whether it is NULL
};

// A column a writer or a feedback reads or writes.
struct NeededColumn {
    std::string_view table;
    std::string_view column;
    ColumnUse use;
};

// Whether a column of that ODBC SQL type holds such values: text in a
// character column, a number in an exact or floating one, a date and time of
// day in a timestamp.
bool canHold(short sqlType, ColumnUse use);
// The use in words ("text", "a number", "a date-time").
const char* useInWords(ColumnUse use);

}  // namespace orvanta::db
