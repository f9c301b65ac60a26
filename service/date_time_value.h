#pragma once

#include <string>
#include <string_view>

namespace orvanta::service {

// An XML Schema dateTime kept exactly as received. Components are read from
// the text as written: no time-zone conversion, no range check (hour 25 and
// month 13 pass; code that builds a calendar date must check them).
class DateTimeValue {
public:
    DateTimeValue() = default;
    explicit DateTimeValue(std::string_view text) { setText(text); }

    // Checks the text; on failure throws ConversionError and keeps the previous value.
    void setText(std::string_view text);
    const std::string& text() const noexcept { return text_; }

    int year() const noexcept { return year_; }  // negative when the text begins with "-"
    int month() const noexcept { return month_; }
    int day() const noexcept { return day_; }
    int hour() const noexcept { return hour_; }
    int minute() const noexcept { return minute_; }
    int second() const noexcept { return second_; }

private:
    std::string text_;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
};

}  // namespace orvanta::service
