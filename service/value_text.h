#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta::service {

// Wire text of plain values, independent of the computer's locale.
std::string integerText(std::int64_t value);
std::string doubleText(double value);  // up to 15 significant digits; "NaN", "INF", "-INF"
inline const char* booleanText(bool value)
{
    return value ? "true" : "false";
}

// Readers of element text; each throws ConversionError on text it cannot take.
// Empty text reads as 0 for numbers (the caller maps nil/empty to "0").
std::int32_t parseInteger(std::string_view text);
double parseDouble(std::string_view text);
bool parseBoolean(std::string_view text);

}  // namespace orvanta::service
