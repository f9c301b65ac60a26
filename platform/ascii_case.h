#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Header-only: constexpr, for the settings store and the database layer alike.
namespace orvanta::platform {

// Case folding of the letters A-Z alone: names in the settings file and in a
// result's columns are ASCII, and folding must not depend on the locale.
constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

inline std::string lowerAscii(std::string s)
{
    for (char& c : s)
        c = lowerAscii(c);
    return s;
}

inline std::string upperAscii(std::string s)
{
    for (char& c : s)
        c = upperAscii(c);
    return s;
}

constexpr bool sameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace orvanta::platform
