#include "intake/trip_values.h"

#include <QTimeZone>

#include <cmath>

#include "config/lenient_number.h"

namespace orvanta::intake {

std::optional<QDateTime> tripDateTime(const service::Trip& trip, std::string* why)
{
    if (!trip.DateTime || trip.DateTime->text().empty()) {
        if (why)
            *why = "geen datum/tijd";
        return std::nullopt;
    }
    const service::DateTimeValue& v = *trip.DateTime;
    const QDate date(v.year(), v.month(), v.day());
    const QTime time(v.hour(), v.minute(), 0);
    if (v.year() < 1 || !date.isValid() || !time.isValid()) {
        if (why)
            *why = "ongeldige datum/tijd " + v.text();
        return std::nullopt;
    }
    return QDateTime(date, time);
}

QString dayMinuteText(const QDateTime& t)
{
    return t.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
}

std::optional<int> locationDebtor(const std::vector<std::string>& lines, const std::string& location)
{
    const QString wanted = qs(location);
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (qs(line.substr(0, eq)).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        const std::string value = line.substr(eq + 1);
        if (value.empty())
            return std::nullopt;
        return config::lenientNumber(value);
    }
    return std::nullopt;
}

QString bookingKey(const QDateTime& now, int random)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("P") + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(d.month())
         + QString::number(t.second()) + QString::number(random);
}

QString cleaned(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char(' '));
    text.replace(QLatin1Char('\''), QLatin1Char(' '));
    return text;
}

double fourDecimalAmount(double price)
{
    return std::nearbyint(price * 10000.0) / 10000.0;  // default rounding mode: half to even
}

QDateTime localTime(std::chrono::system_clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

}  // namespace orvanta::intake
