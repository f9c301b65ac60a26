/*
 * Turns stored values into the type a reader asks for, and fixed-point numbers into text and back
 * without floating point. The Value conversions try the alternatives the variant may hold and end
 * in a zero or empty result when none fits. Text wanted as a number goes through Decimal::parse,
 * whose 18-digit limit also keeps the scale within what pow10 can hold in 64 bits.
 */
#include "db/value.h"

#include <cstdio>
#include <limits>

#include "db/errors.h"

namespace orvanta::db {
namespace {

std::int64_t pow10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

}  // namespace

std::string DateTime::text() const
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

bool Decimal::operator==(const Decimal& o) const
{
    // Without trailing zeros every value has one form: 1.50 and 1.5 compare equal.
    const auto canonical = [](Decimal d) {
        // Zero goes down to scale 0 too, since 0 % 10 is 0, so 0.00 equals 0; 1.50 goes from units
        // 150, scale 2 to units 15, scale 1.
        while (d.scale > 0 && d.units % 10 == 0) {
            d.units /= 10;
            --d.scale;
        }
        return d;
    };
    const Decimal a = canonical(*this), b = canonical(o);
    return a.units == b.units && a.scale == b.scale;
}

std::string Decimal::text() const
{
    const bool negative = units < 0;
    // Magnitude without overflow for INT64_MIN.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(units)
                                                  : static_cast<unsigned long long>(units);
    std::string digits = std::to_string(magnitude);
    if (scale > 0) {
        // At least one digit must stand before the point: units 5 with scale 3 become 0005, then
        // 0.005.
        if (int(digits.size()) <= scale)
            digits.insert(0, std::size_t(scale + 1 - int(digits.size())), '0');
        digits.insert(digits.size() - std::size_t(scale), 1, '.');
    }
    if (negative)
        digits.insert(digits.begin(), '-');
    return digits;
}

Decimal Decimal::parse(std::string_view text)
{
    const auto fail = [&]() -> Decimal { throw DbError("'" + std::string(text) + "' is not an exact decimal value"); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    Decimal d;
    bool any = false, point = false;
    int digits = 0;
    // Zeros after the point count only once a digit follows them: a wide
    // NUMERIC column pads its values with more zeros than 18 digits hold.
    int pendingZeros = 0;
    const auto take = [&](int digit) {
        // Eighteen nines stay below the 64-bit maximum, so this check before the multiplication
        // keeps units from overflowing.
        if (++digits > 18)
            return false;
        d.units = d.units * 10 + digit;
        if (point)
            ++d.scale;
        return true;
    };
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            any = true;
            // Only before the point: 007 is 7 with one digit counted, while the zeros of 0.007 set
            // the scale and do count.
            if (d.units == 0 && c == '0' && !point)
                continue;  // leading zeros take no room
            if (point && c == '0') {
                ++pendingZeros;
                continue;
            }
            // A nonzero digit makes the zeros before it significant: 1.05 takes 1, 0 and 5 for
            // units 105, scale 2.
            for (; pendingZeros > 0; --pendingZeros)
                if (!take(0))
                    return fail();
            if (!take(c - '0'))
                return fail();
        } else if (c == ' ') {
            // Padding may follow the number, but nothing may follow the padding: "12  " passes, "1
            // 2" fails.
            while (i < text.size() && text[i] == ' ')
                ++i;
            if (i != text.size())
                return fail();
            break;
        } else {
            return fail();
        }
    }
    // Catches empty text, blanks, a lone sign and a lone point.
    if (!any)
        return fail();
    // Trailing zeros keep the scale as written, as far as 18 digits go.
    for (; pendingZeros > 0 && digits < 18; --pendingZeros)
        take(0);
    if (negative)
        d.units = -d.units;
    return d;
}

Value::Kind Value::kind() const
{
    // The numbers follow the order of the types in the variant's declaration; index 0 is the empty
    // state, where the remembered kind answers.
    switch (v_.index()) {
    case 1: return Kind::Integer;
    case 2: return Kind::Real;
    case 3: return Kind::Decimal;
    case 4: return Kind::Text;
    case 5: return Kind::DateTime;
    default: return null_;
    }
}

std::int64_t Value::toInteger() const
{
    if (const auto* i = integer())
        return *i;
    if (const auto* r = real())
        return static_cast<std::int64_t>(*r);
    // Division drops the fraction toward zero, so 12.75 gives 12 and -12.75 gives -12; text is
    // stricter below, where 12.00 passes but 12.50 throws.
    if (const auto* d = decimal())
        return d->units / pow10(d->scale);
    if (const auto* t = text()) {
        const Decimal d = Decimal::parse(*t);
        if (d.scale != 0 && d.units % pow10(d.scale) != 0)
            throw DbError("'" + *t + "' is not a whole number");
        return d.units / pow10(d.scale);
    }
    return 0;
}

double Value::toDouble() const
{
    if (const auto* i = integer())
        return double(*i);
    if (const auto* r = real())
        return *r;
    if (const auto* d = decimal())
        return double(d->units) / double(pow10(d->scale));
    if (const auto* t = text()) {
        const Decimal d = Decimal::parse(*t);
        return double(d.units) / double(pow10(d.scale));
    }
    return 0.0;
}

std::string Value::toText() const
{
    if (const auto* t = text())
        return *t;
    if (const auto* i = integer())
        return std::to_string(*i);
    if (const auto* r = real()) {
        char buf[40];
        // Seventeen significant digits let a double be read back unchanged, at the price of 0.1
        // showing as 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", *r);
        return buf;
    }
    if (const auto* d = decimal())
        return d->text();
    if (const auto* t = dateTime())
        return t->text();
    return {};
}

DateTime Value::toDateTime() const
{
    if (const auto* t = dateTime())
        return *t;
    return {};
}

Decimal Value::toDecimal() const
{
    if (const auto* d = decimal())
        return *d;
    if (const auto* i = integer())
        return Decimal{*i, 0};
    if (const auto* t = text())
        return Decimal::parse(*t);
    // Goes by way of the 17-digit text; a double that prints with an exponent, such as 1e+20,
    // makes parse throw.
    if (real())
        return Decimal::parse(toText());
    return {};
}

}  // namespace orvanta::db
