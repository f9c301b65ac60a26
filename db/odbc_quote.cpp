/*
 * Copies a value unchanged unless a blank at either end or a special character calls for braces:
 * a}b becomes {a}}b}, while an empty value stays empty.
 */
#include "db/odbc_quote.h"

namespace orvanta::db {

std::string odbcValue(std::string_view value)
{
    const bool edgeBlank = !value.empty() && (value.front() == ' ' || value.back() == ' ');
    if (!edgeBlank && value.find_first_of(";{}=") == std::string_view::npos)
        return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    out += '}';
    return out;
}

}  // namespace orvanta::db
