#include "config/lenient_number.h"

namespace orvanta::config {

std::int32_t lenientNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Wraps like a 32-bit register: values past the range are outside the design.
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * std::uint32_t(base) + std::uint32_t(digit);
    }
    // The sign counts only when the digits ran to the end of the text: "-12ab" reads 12.
    const bool toTheEnd = i == text.size();
    return static_cast<std::int32_t>(negative && toTheEnd ? 0u - value : value);
}

}  // namespace orvanta::config
