#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_record.h"
#include "db/value.h"
#include "service/records.h"

namespace orvanta::intake {

inline QString qs(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// The trip date-time: year, month, day, hour and minute as written in the
// service's value, seconds 0, no zone conversion. Empty when the trip has no
// DateTime or its components make no calendar date and time; `why` says which.
// Kept as a plain date and time: a local clock time would not exist in the
// hour a daylight-saving change skips, and would be stored as nothing.
std::optional<db::DateTime> tripDateTime(const service::Trip& trip, std::string* why = nullptr);

// "dd-mm-yyyy hh:nn".
QString dayMinuteText(const db::DateTime& t);

// The debtor of a financial location from the "name=value" lines: the first
// line whose name (before the first "=") equals the location without regard to
// case wins; empty when none matches or its value is empty.
std::optional<int> locationDebtor(const std::vector<std::string>& lines, const std::string& location);

// The debtor a trip is booked on: its financial location's in
// StandaardLocaties, else StandaardDebiteur.
int tripDebtor(const config::SettingsRecord& settings, const service::Trip& trip);

// "P" + yyyymmddhhnnss + month and second without leading zero + random 0..999.
QString bookingKey(const QDateTime& now, int random);

// The number of passengers: each one's group size, at least 1, summed wide.
// A total the column cannot hold refuses the trip (a data error).
std::int64_t passengerCount(const service::Trip& trip, const char* column, std::int64_t columnMax);

// "," and "'" become blanks; nothing else changes.
QString cleaned(QString text);

// Price * 10000 rounded half to even, as an exact four-decimal amount. A price
// that is no finite number of at most 18 digits is refused (a data error).
db::Decimal fourDecimalAmount(double price);

QDateTime localTime(std::chrono::system_clock::time_point t);
db::DateTime plainDateTime(const QDateTime& t);

}  // namespace orvanta::intake
