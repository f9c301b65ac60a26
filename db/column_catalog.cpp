/*
 * Matches the use the link has for a column against the ODBC type the catalog gives, and puts that
 * use into words.
 */
#include "db/column_catalog.h"

#include "db/odbc_api.h"

namespace orvanta::db {

bool canHold(short sqlType, ColumnUse use)
{
    switch (use) {
    case ColumnUse::Any: return true;
    case ColumnUse::Text:
        return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR || sqlType == SQL_WCHAR
            || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
    case ColumnUse::Number:
        return sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL || sqlType == SQL_INTEGER || sqlType == SQL_SMALLINT
            || sqlType == SQL_TINYINT || sqlType == SQL_BIGINT || sqlType == SQL_FLOAT || sqlType == SQL_REAL
            || sqlType == SQL_DOUBLE;
    // Two codes for one type: ODBC 3 has SQL_TYPE_TIMESTAMP, ODBC 2 SQL_TIMESTAMP. A column with
    // only a date is refused.
    case ColumnUse::DateTime: return sqlType == SQL_TYPE_TIMESTAMP || sqlType == SQL_TIMESTAMP;
    }
    return false;
}

const char* useInWords(ColumnUse use)
{
    switch (use) {
    case ColumnUse::Text: return "text";
    case ColumnUse::Number: return "a number";
    case ColumnUse::DateTime: return "a date-time";
    case ColumnUse::Any: return "any value";
    }
    // Reached only by a value outside the enumeration; the named uses return above.
    return "?";
}

}  // namespace orvanta::db
