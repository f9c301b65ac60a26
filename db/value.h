#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvanta::db {

// A date and time of day as written, without a time zone: what is bound is
// what the column receives, whatever the machine's zone or its clock changes.
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto operator<=>(const DateTime&) const = default;
    std::string text() const;  // "yyyy-mm-dd hh:nn:ss"
};

// An exact fixed-point number: units / 10^scale.
struct Decimal {
    std::int64_t units = 0;
    int scale = 0;
    bool operator==(const Decimal& o) const;  // by value: 1.50 == 1.5
    std::string text() const;                 // "-12.3450": every decimal of the scale
    // "12.345", "-0.5", "7"; throws DbError for anything else or too many digits.
    static Decimal parse(std::string_view text);
};

// One value bound to or read from a statement. A null remembers the kind of
// value it stands for, since some drivers bind a null by its type.
class Value {
public:
    enum class Kind { Integer, Real, Decimal, Text, DateTime };

    Value() : null_(Kind::Text) {}
    Value(int v) : v_(std::int64_t(v)) {}
    Value(std::int64_t v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(Decimal v) : v_(v) {}
    Value(DateTime v) : v_(v) {}
    Value(std::string utf8) : v_(std::move(utf8)) {}
    Value(const char* utf8) : v_(std::string(utf8)) {}
    Value(const QString& text) : v_(text.toStdString()) {}
    static Value null(Kind kind)
    {
        Value v;
        v.null_ = kind;
        return v;
    }

    bool isNull() const { return v_.index() == 0; }
    Kind kind() const;

    // Conversions as a reader wants them; a null gives 0, "" or a zero date.
    std::int64_t toInteger() const;  // a text that is no whole number throws DbError
    double toDouble() const;
    std::string toText() const;
    DateTime toDateTime() const;
    Decimal toDecimal() const;

    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v_); }
    const double* real() const { return std::get_if<double>(&v_); }
    const Decimal* decimal() const { return std::get_if<Decimal>(&v_); }
    const std::string* text() const { return std::get_if<std::string>(&v_); }
    const DateTime* dateTime() const { return std::get_if<DateTime>(&v_); }

    bool operator==(const Value& o) const { return v_ == o.v_ && (!isNull() || null_ == o.null_); }

private:
    std::variant<std::monostate, std::int64_t, double, Decimal, std::string, DateTime> v_;
    Kind null_ = Kind::Text;
};

}  // namespace orvanta::db
