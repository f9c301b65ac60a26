#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "service/records.h"

namespace orvanta::intake {

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

// The trip date-time: year, month, day, hour and minute as written in the
// service's value, seconds 0, no zone conversion. Empty when the trip has no
// DateTime or its components make no calendar date and time; `why` says which.
std::optional<QDateTime> tripDateTime(const service::Trip& trip, std::string* why = nullptr);

// "dd-mm-yyyy hh:nn".
QString dayMinuteText(const QDateTime& t);

// The debtor of a financial location from the "name=value" lines: the first
// line whose name (before the first "=") equals the location without regard to
// case wins; empty when none matches or its value is empty.
std::optional<int> locationDebtor(const std::vector<std::string>& lines, const std::string& location);

// "P" + yyyymmddhhnnss + month and second without leading zero + random 0..999.
QString bookingKey(const QDateTime& now, int random);

// "," and "'" become blanks; nothing else changes.
QString cleaned(QString text);

// Price * 10000 rounded half to even, as a four-decimal amount.
double fourDecimalAmount(double price);

QDateTime localTime(std::chrono::system_clock::time_point t);

}  // namespace orvanta::intake
