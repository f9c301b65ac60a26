/*
 * Turns the fields of a service trip into plain values: date and time, debtor, key, passenger
 * count, text and amount. The functions keep no state between calls, and tripDebtor builds on
 * locationDebtor. Unusable input is refused in two ways: a missing or impossible date comes back
 * empty with a reason, while too large a count or amount throws a DbError.
 */
#include "intake/trip_values.h"

#include <QTimeZone>

#include <cmath>

#include "config/lenient_number.h"
#include "db/errors.h"
#include "service/value_text.h"

namespace orvanta::intake {

std::optional<db::DateTime> tripDateTime(const service::Trip& trip, std::string* why)
{
    if (!trip.DateTime || trip.DateTime->text().empty()) {
        if (why)
            *why = "geen datum/tijd";
        return std::nullopt;
    }
    const service::DateTimeValue& v = *trip.DateTime;
    const QDate date(v.year(), v.month(), v.day());
    const QTime time(v.hour(), v.minute(), 0);
    // QDate takes negative years as valid, so the year needs its own test.
    if (v.year() < 1 || !date.isValid() || !time.isValid()) {
        if (why)
            *why = "ongeldige datum/tijd " + v.text();
        return std::nullopt;
    }
    return db::DateTime{v.year(), v.month(), v.day(), v.hour(), v.minute(), 0};
}

QString dayMinuteText(const db::DateTime& t)
{
    return QString::asprintf("%02d-%02d-%04d %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
}

std::optional<int> locationDebtor(const std::vector<std::string>& lines, const std::string& location)
{
    const QString wanted = qs(location);
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Names are not trimmed: "Depot =12" does not match "Depot".
        if (qs(line.substr(0, eq)).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        const std::string value = line.substr(eq + 1);
        // "Depot=" ends the search even if a later line has a number, and tripDebtor then uses
        // StandaardDebiteur.
        if (value.empty())
            return std::nullopt;
        return config::lenientNumber(value);
    }
    return std::nullopt;
}

int tripDebtor(const config::SettingsRecord& settings, const service::Trip& trip)
{
    if (const auto located = locationDebtor(settings.lines("StandaardLocaties"), trip.FinancialLocation.value()))
        return *located;
    return config::lenientNumber(settings.text("StandaardDebiteur"));
}

QString bookingKey(const QDateTime& now, int random)
{
    const QDate d = now.date();
    const QTime t = now.time();
    // 5 March 2024 14:07:09 with random 42 gives "P20240305140709" + "3" + "9" + "42"; the
    // unpadded tail makes the length vary.
    return QStringLiteral("P") + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(d.month())
         + QString::number(t.second()) + QString::number(random);
}

std::int64_t passengerCount(const service::Trip& trip, const char* column, std::int64_t columnMax)
{
    std::int64_t count = 0;
    // Empty entries are skipped: group sizes 3 and 0 plus an empty entry make 4.
    for (const auto& p : trip.Passengers.value())
        if (p)
            count += p->GroupSize >= 1 ? std::int64_t(p->GroupSize) : 1;
    if (count > columnMax)
        throw db::DbError("aantal passagiers " + std::to_string(count) + " past niet in " + column, "22003", true);
    return count;
}

QString cleaned(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char(' '));
    text.replace(QLatin1Char('\''), QLatin1Char(' '));
    return text;
}

db::Decimal fourDecimalAmount(double price)
{
    // 0.03125 gives 312.5 and becomes 312; 0.09375 gives 937.5 and becomes 938.
    const double units = std::nearbyint(price * 10000.0);  // default rounding mode: half to even
    // This must precede the cast: converting NaN, infinity or a double beyond 64 bits to an
    // integer is undefined.
    if (!std::isfinite(units) || std::fabs(units) > 999999999999999999.0)
        throw db::DbError("Prijs " + service::doubleText(price) + " is geen geldig bedrag", "22003", true);
    return db::Decimal{static_cast<std::int64_t>(units), 4};
}

QDateTime localTime(std::chrono::system_clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

db::DateTime plainDateTime(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return db::DateTime{d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second()};
}

}  // namespace orvanta::intake
