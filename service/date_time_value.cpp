/*
 * Reads a date and time by fixed position: the text is split at the first "T", and digits are
 * expected at set indexes in each half. setText collects the components in locals and leaves
 * through fail or a direct throw at the first part that does not fit, so the members change only
 * once the checks have passed. Empty text is accepted and sets all components to 0; a date without
 * "T" leaves the time at 0.
 */
#include "service/date_time_value.h"

#include "service/errors.h"

namespace orvanta::service {
namespace {

// False past the end, so the fraction loop in setText stops there without a size test of its own.
bool isDigit(std::string_view s, size_t i)
{
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Two or four digits at 0-based index i, already checked.
int number(std::string_view s, size_t i, size_t n)
{
    int v = 0;
    for (size_t k = 0; k < n; ++k)
        v = v * 10 + (s[i + k] - '0');
    return v;
}

[[noreturn]] void fail(const char* pattern, std::string_view part)
{
    throw ConversionError(formatMessage(pattern, {part}));
}

}  // namespace

void DateTimeValue::setText(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!text.empty()) {
        const size_t t = text.find('T');
        const std::string_view datePart = t == std::string_view::npos ? text : text.substr(0, t);
        std::string_view date = datePart;
        // The sign comes off first so that the same indexes serve both forms: "-0044-03-15" gives
        // year -44, month 3, day 15.
        const bool negative = !date.empty() && date.front() == '-';
        if (negative)
            date.remove_prefix(1);
        if (date.size() < 10)
            fail("Invalid date string: %s", datePart);
        for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
            if (!isDigit(date, i))
                fail("Invalid date string: %s", datePart);
        year = number(date, 0, 4) * (negative ? -1 : 1);
        month = number(date, 5, 2);
        day = number(date, 8, 2);

        if (t != std::string_view::npos) {
            const std::string_view time = text.substr(t + 1);
            if (time.size() < 8)
                fail("Invalid time string: %s", time);
            for (size_t i : {0, 1, 3, 4, 6, 7})
                if (!isDigit(time, i))
                    fail("Invalid time string: %s", time);
            hour = number(time, 0, 2);
            minute = number(time, 3, 2);
            second = number(time, 6, 2);

            // Ends up just past the seconds and any fraction: 11 in "12:30:00.25+01:00". The
            // fraction's digits survive only in text_.
            size_t next = 8;
            if (time.size() > 8 && time[8] == '.') {
                if (!isDigit(time, 9))
                    fail("Invalid time string: %s", time);
                next = 9;
                while (isDigit(time, next))
                    ++next;
            }
            if (next < time.size() && (time[next] == '+' || time[next] == '-')) {
                const size_t fraction = next - 8;  // includes the "."
                if (time.size() < 13 + fraction)
                    fail("Invalid time string: %s", time);
                // sign, hh, separator, mm; a missing character counts as no digit
                if (!isDigit(time, next + 1) || !isDigit(time, next + 2) || !isDigit(time, next + 4)
                    || !isDigit(time, next + 5))
                    throw ConversionError("Hour Offset portion of time invalid");
            }
        }
    }
    // The string goes first: its allocation can throw, and the numbers must not have changed by
    // then.
    text_.assign(text);
    year_ = year;
    month_ = month;
    day_ = day;
    hour_ = hour;
    minute_ = minute;
    second_ = second;
}

}  // namespace orvanta::service
