#include "intake/ride_writer.h"

#include <cstdint>
#include <limits>

#include "config/lenient_number.h"
#include "db/ansi_column_text.h"
#include "db/ride_number.h"
#include "db/statement.h"
#include "db/write_transaction.h"
#include "intake/column_values.h"
#include "intake/trip_values.h"

namespace orvanta::intake {
namespace {

// The ride a trip was booked as: the lowest RIT with the trip number in
// EXTERN_1; NULL when there is none.
db::Value rideOfTrip(db::Connection& db, const QString& tripNumber)
{
    db::KeptStatement first(db, "SELECT MIN(RIT) FROM VELBORIT WHERE EXTERN_1 = ?");
    first->bind(0, tripNumber);
    first->execute();
    return first->next() ? first->value(0) : db::Value();
}

// The same look-up for a trip to be booked: where the engine lets a query
// draw a ride number, one is drawn in the look-up's own statement when it
// finds no ride (and only then: a CASE branch not taken runs no subquery).
std::pair<db::Value, std::optional<int>> rideOrNumber(db::Connection& db, const QString& tripNumber)
{
    const std::optional<std::string> number = db::rideNumberSubquery(db);
    if (!number)
        return {rideOfTrip(db, tripNumber), std::nullopt};
    db::KeptStatement first(db, "SELECT f.ride, CASE WHEN f.ride IS NULL THEN " + *number
                                    + " END FROM (SELECT MIN(RIT) AS ride FROM VELBORIT WHERE EXTERN_1 = ?) f");
    first->bind(0, tripNumber);
    first->execute();
    if (!first->next())
        return {db::Value(), std::nullopt};
    const db::Value drawn = first->value(1);
    return {first->value(0), drawn.isNull() ? std::nullopt : std::optional<int>(int(drawn.toInteger()))};
}

// Raises ASCII letters only and cuts characters up to code 32 from both ends; those inside stay. "
// Kas " becomes "KAS": a is 97, minus 97 plus 65 gives 65, A. A letter such as é is left as it is,
// whatever the locale.
QString upperStripped(QString s)
{
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

// Kept beside store() and cancel(): a column they come to read or write goes here too.
constexpr db::ColumnUse T = db::ColumnUse::Text, N = db::ColumnUse::Number, D = db::ColumnUse::DateTime;
// The letter follows the value that is bound: EXTERN_1 is text although it holds the trip number,
// EXTERN_2 takes the booking number as a number.
constexpr db::NeededColumn kColumnsUsed[] = {
    {"VELBORIT", "RIT", N},          {"VELBORIT", "PAX_1", N},        {"VELBORIT", "PAX_3", N},
    {"VELBORIT", "BEDRAG_1", N},     {"VELBORIT", "BEDRAG_3", N},     {"VELBORIT", "BEDRIJF", N},
    {"VELBORIT", "DEBITEUR", N},     {"VELBORIT", "EXTERN_2", N},     {"VELBORIT", "EXTERN_1", T},
    {"VELBORIT", "COMBINEREN", T},   {"VELBORIT", "RC", T},           {"VELBORIT", "OPHSTRAAT", T},
    {"VELBORIT", "OPHNUMMER", T},    {"VELBORIT", "OPHSTAD", T},      {"VELBORIT", "BESTSTRAAT", T},
    {"VELBORIT", "BESTNUMMER", T},   {"VELBORIT", "BESTSTAD", T},     {"VELBORIT", "MUTATIE", T},
    {"VELBORIT", "REF_DEBITEUR", T}, {"VELBORIT", "STATUS", T},       {"VELBORIT", "SOORTVERVOER", T},
    {"VELBORIT", "SOORTRIT", T},     {"VELBORIT", "TOSID", T},        {"VELBORIT", "VAST_OPH", T},
    {"VELBORIT", "VAST_BST", T},     {"VELBORIT", "OPMERKING", T},    {"VELBORIT", "MEMO", T},
    {"VELBORIT", "DATUM", D},        {"VELBORIT", "TIJDGEVRAAGD", D},
};

}  // namespace

const char* RideWriter::tableWritten()
{
    return "VELBORIT";
}

std::span<const db::NeededColumn> RideWriter::columnsUsed()
{
    return kColumnsUsed;
}

bool isCashLocation(const std::string& financialLocation, const std::string& cashSetting)
{
    // The location is cut to 10 characters before it is cleaned and compared; the setting is not
    // cut. The case of ASCII letters and blanks at the ends make no difference.
    return upperStripped(cleaned(qs(financialLocation).left(10))) == upperStripped(qs(cashSetting));
}

RideWriter::RideWriter(const config::SettingsRecord& settings, jobs::JobHost& host, db::Connection& rides)
    : settings_(settings), host_(host), db_(rides), waitNotice_(host)
{}

TripWritten RideWriter::write(const service::Trip& trip, const db::DateTime& tripTime,
                              std::vector<std::string>& memoLines)
{
    last_ = {};
    if (trip.StatusCode == 0 || trip.StatusCode == 6)
        return book(trip, tripTime, memoLines) ? TripWritten::Booked : TripWritten::NotStored;
    if (trip.StatusCode == 4)
        return cancel(trip);
    return TripWritten::Untouched;
}

bool RideWriter::book(const service::Trip& trip, const db::DateTime& tripTime, std::vector<std::string>& memoLines)
{
    db_.open();
    host_.log("Ritopdracht ontvangen met nummer " + std::to_string(trip.TripId));

    // One transaction per trip: the ride and its memo are stored together or
    // not at all. The look-up and the booking run under the write lock, so a
    // second link running at the same time finds the ride this one booked.
    const std::optional<int> ride = db::inWriteLockedTransaction(db_, "VELBORIT", waitNotice_.callback(),
                                                                 [&] { return store(trip, tripTime, memoLines); });
    if (!ride) {
        last_.reason = "rit niet meer gevonden in VELBORIT";
        host_.log("Rit " + std::to_string(trip.TripId) + " niet verwerkt: " + last_.reason);
        return false;
    }
    host_.log("Ritopdracht (status " + std::to_string(trip.StatusCode) + ") geboekt met ritnummer "
              + std::to_string(*ride));
    db_.close();  // every statement of the trip is finished by now
    return true;
}

std::optional<int> RideWriter::store(const service::Trip& trip, const db::DateTime& tripTime,
                                     std::vector<std::string>& memoLines)
{
    const QString tripNumber = QString::number(trip.TripId);
    // A trip that already has a ride is written into it, whatever its
    // status says; one without a ride gets a fresh ride number.
    const auto [found, drawn] = rideOrNumber(db_, tripNumber);
    const bool isNew = found.isNull();
    const int ride = !isNew ? int(found.toInteger()) : drawn ? *drawn : db::nextRideNumber(db_);

    ColumnValues row;
    if (isNew)
        row.set("RIT", ride);
    row.set("COMBINEREN", trip.IsViaTrip ? "T" : "F");
    const std::int64_t count = passengerCount(trip, "PAX_1", std::numeric_limits<std::int16_t>::max());
    for (const auto& p : trip.Passengers.value()) {
        if (!p)
            continue;
        memoLines.push_back(p->Name_.value() + (p->IsVIP ? " (VIP)" : ""));
        // These belong to the trip but are repeated for every passenger.
        if (!trip.FromFlightNumber.value().empty())
            memoLines.push_back("Vluchtnummer vanuit: " + trip.FromFlightNumber.value());
        if (!trip.ToFlightNumber.value().empty())
            memoLines.push_back("Vluchtnummer naar: " + trip.ToFlightNumber.value());
        if (qs(trip.Remarks.value()).size() >= 2)
            memoLines.push_back(trip.Remarks.value());
    }
    row.set("RC", isCashLocation(trip.FinancialLocation.value(), settings_.text("xContant")) ? "F" : "T");
    row.set("PAX_1", count);
    row.set("PAX_3", count);
    // Exact on the wire; the engine rounds to its column, not a binary double.
    row.set("BEDRAG_1", fourDecimalAmount(trip.Price));
    row.set("BEDRAG_3", fourDecimalAmount(trip.Price));
    row.set("BEDRIJF", config::lenientNumber(settings_.text("StandaardBedrijf")));
    row.set("DEBITEUR", tripDebtor(settings_, trip));
    row.set("OPHSTRAAT", db::ansiColumnText(qs(trip.FromAddress.value()), 20));
    row.set("OPHNUMMER", db::ansiColumnText(qs(trip.FromNumber.value()), 6));
    row.set("OPHSTAD", db::ansiColumnText(qs(trip.FromCity.value()), 20));
    row.set("BESTSTRAAT", db::ansiColumnText(qs(trip.ToAddress.value()), 20));
    row.set("BESTNUMMER", db::ansiColumnText(qs(trip.ToNumber.value()), 6));
    row.set("BESTSTAD", db::ansiColumnText(qs(trip.ToCity.value()), 20));
    row.set("DATUM", tripTime);
    row.set("TIJDGEVRAAGD", tripTime);
    row.set("MUTATIE", db::ansiColumnText(dayMinuteText(tripTime), 30));
    row.set("EXTERN_1", db::ansiColumnText(tripNumber, 15));
    row.set("EXTERN_2", trip.BookingNr);
    const QString costCenter = cleaned(qs(trip.CostCenter.value()));
    row.set("REF_DEBITEUR", db::ansiColumnText(config::lenientNumber(costCenter.toStdString()) > 0
                                                   ? costCenter
                                                   : cleaned(qs(trip.ProjectNumber.value())),
                                               50));
    row.set("STATUS", "W");
    row.set("SOORTVERVOER", db::ansiColumnText(qs(settings_.text("StandaardVervoer")), 1));
    row.set("SOORTRIT", db::ansiColumnText(qs(settings_.text("xSR")), 1));
    row.set("TOSID", "FFFFFFFFFF");
    row.set("VAST_OPH", db::ansiColumnText(cleaned(qs(trip.FromFixedLocation.value()).left(20)), 20));
    row.set("VAST_BST", db::ansiColumnText(cleaned(qs(trip.ToFixedLocation.value()).left(20)), 20));
    row.set("OPMERKING", db::ansiColumnText(cleaned(qs(trip.PlacedBy.value()).left(20)), 40));
    QString memo;
    for (const std::string& line : memoLines)
        memo += qs(line) + QStringLiteral("\r\n");
    row.set("MEMO", db::ansiColumnText(memo, int(memo.size())));

    if (isNew)
        row.insert(db_, "VELBORIT");
    else if (!row.update(db_, "VELBORIT", "RIT = ?", {ride}))
        return std::nullopt;  // removed since it was looked up
    last_ = {std::to_string(ride), !isNew, {}};
    return ride;
}

TripWritten RideWriter::cancel(const service::Trip& trip)
{
    const QString tripNumber = QString::number(trip.TripId);
    const db::Value ride = rideOfTrip(db_, tripNumber);
    if (ride.isNull())
        return TripWritten::Untouched;
    db::KeptStatement mark(db_, "UPDATE VELBORIT SET OPMERKING = ? WHERE RIT = ? AND EXTERN_1 = ?");
    mark->bind(0, "GEANNULEERD DOOR KWSL");
    mark->bind(1, ride);
    mark->bind(2, tripNumber);
    mark->execute();
    last_.ride = ride.toText();
    host_.log("Ritopdracht (status " + std::to_string(trip.StatusCode) + ") geannuleerd met ritnummer "
              + std::to_string(trip.TripId));
    return TripWritten::Cancelled;
}

}  // namespace orvanta::intake
