/*
 * Converts numbers and booleans to and from the text used in the service's XML, with to_chars and
 * from_chars so that the locale plays no part. The parsers first drop surrounding blanks and then
 * demand that the whole remainder be a value, or throw ConversionError. Their messages for numbers
 * quote the text as it came, before trimming.
 */
#include "service/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "service/errors.h"
#include "service/xml_names.h"

namespace orvanta::service {
namespace {

// XML Schema collapses blanks around simple values.
std::string_view trimmed(std::string_view s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// from_chars takes "-" but not "+"; "+-1" stays invalid.
std::string_view withoutPlus(std::string_view s)
{
    if (s.size() > 1 && s[0] == '+' && s[1] != '-')
        s.remove_prefix(1);
    return s;
}

}  // namespace

std::string integerText(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string doubleText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char buf[40];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 is written as 0.3, not 0.30000000000000004.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

std::int32_t parseInteger(std::string_view text)
{
    const std::string_view t = trimmed(text);
    const std::string_view digits = withoutPlus(t);
    std::int32_t value = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end pointer must reach the end of the text: "12x" stops at the x and is refused, as are
    // blank text and 2147483648, which is one past the range.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
        throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

double parseDouble(std::string_view text)
{
    const std::string_view t = trimmed(text);
    if (xml::equalsNoCase(t, "NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (xml::equalsNoCase(t, "INF"))
        return std::numeric_limits<double>::infinity();
    if (xml::equalsNoCase(t, "-INF"))
        return -std::numeric_limits<double>::infinity();
    const std::string_view digits = withoutPlus(t);
    // from_chars would also take "inf"/"nan" spellings; only plain decimals here.
    bool ok = !digits.empty();
    // This checks characters, not their order: "1-2" passes, but from_chars then stops after the 1
    // and the end check refuses it.
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            ok = false;
    double value = 0;
    if (ok) {
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        ok = r.ec == std::errc() && r.ptr == digits.data() + digits.size();
    }
    if (!ok)
        throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

bool parseBoolean(std::string_view text)
{
    const std::string_view t = trimmed(text);
    if (t == "1" || xml::equalsNoCase(t, "true"))
        return true;
    if (t == "0" || xml::equalsNoCase(t, "false"))
        return false;
    // The message names no text: callers match it as it stands.
    throw ConversionError("Invalid property element: ");
}

}  // namespace orvanta::service
