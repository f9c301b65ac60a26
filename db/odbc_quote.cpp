#include "db/odbc_quote.h"

#include "platform/ascii_case.h"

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

std::vector<std::string> connectionStringParts(std::string_view s)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t end = i;
        bool braces = false;
        for (; end < s.size(); ++end) {
            if (s[end] == '{')
                braces = true;
            else if (s[end] == '}')
                braces = false;
            else if (s[end] == ';' && !braces)
                break;
        }
        parts.emplace_back(s.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

std::string partKey(std::string_view part)
{
    return platform::upperAscii(std::string(part.substr(0, part.find('='))));
}

}  // namespace orvanta::db
