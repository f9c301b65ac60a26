#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// Of `names`, the one fewest single-letter edits (ignoring case) away from
// `name`: what was meant by a name no one reads. Empty for no names.
template <typename Names>
std::string nearestIgnoringAsciiCase(std::string_view name, const Names& names)
{
    const auto distance = [&](std::string_view other) {
        std::vector<std::size_t> row(other.size() + 1);
        for (std::size_t j = 0; j <= other.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= name.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= other.size(); ++j) {
                const std::size_t above = row[j];
                const bool same = lowerAscii(name[i - 1]) == lowerAscii(other[j - 1]);
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[other.size()];
    };
    std::string nearest;
    std::size_t best = std::string_view::npos;
    for (const auto& candidate : names)
        if (const std::size_t d = distance(candidate); d < best) {
            best = d;
            nearest = std::string(candidate);
        }
    return nearest;
}

}  // namespace orvanta::platform
