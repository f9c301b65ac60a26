#include "intake/ride_writer.h"

#include "config/lenient_number.h"
#include "db/ride_number.h"
#include "db/windows1252.h"
#include "intake/column_values.h"
#include "intake/trip_values.h"

namespace orvanta::intake {
namespace {

QString ansi(const QString& text, int width)
{
    return db::ansiColumnText(text, width);
}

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

}  // namespace

bool isCashLocation(const std::string& financialLocation, const std::string& cashSetting)
{
    return upperStripped(cleaned(qs(financialLocation).left(10))) == upperStripped(qs(cashSetting));
}

RideWriter::RideWriter(const config::SettingsRecord& settings, config::JobHost& host, db::Connection& myLocalOne)
    : settings_(settings), host_(host), db_(myLocalOne)
{
}

void RideWriter::write(const service::Trip& trip, const QDateTime& tripTime, std::vector<std::string>& memoLines)
{
    if (trip.StatusCode == 0 || trip.StatusCode == 6)
        book(trip, tripTime, memoLines);
    else if (trip.StatusCode == 4)
        cancel(trip);
}

void RideWriter::book(const service::Trip& trip, const QDateTime& tripTime, std::vector<std::string>& memoLines)
{
    db_.open();
    host_.log("Ritopdracht ontvangen met nummer " + std::to_string(trip.TripId));

    // One transaction per trip: the ride and its memo are stored together or not at all.
    db_.begin();
    int ride = 0;
    try {
        ride = store(trip, tripTime, memoLines);
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
    host_.log("Ritopdracht (status " + std::to_string(trip.StatusCode) + ") geboekt met ritnummer "
              + std::to_string(ride));
    db_.close();  // every statement of the trip is finished by now
}

int RideWriter::store(const service::Trip& trip, const QDateTime& tripTime, std::vector<std::string>& memoLines)
{
    const QString tripNumber = QString::number(trip.TripId);
    // A trip that already has a ride is written into it, whatever its
    // status says; one without a ride gets a fresh ride number.
    QVariant found;
    {
        QSqlQuery existing = db_.prepare(QStringLiteral("SELECT MIN(RIT) FROM VELBORIT WHERE EXTERN_1 = ?"));
        existing.bindValue(0, tripNumber);
        db::Connection::exec(existing);
        if (existing.next())
            found = existing.value(0);
    }
    const bool isNew = found.isNull() || !found.isValid();
    const int ride = isNew ? db::nextRideNumber(db_) : found.toInt();

    ColumnValues row;
    if (isNew)
        row.set("RIT", ride);
    row.set("COMBINEREN", trip.IsViaTrip ? "T" : "F");
    int count = 0;
    for (const auto& p : trip.Passengers.value()) {
        if (!p)
            continue;
        count += p->GroupSize >= 1 ? p->GroupSize : 1;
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
    row.set("BEDRAG_1", trip.Price);
    row.set("BEDRAG_3", trip.Price);
    row.set("BEDRIJF", config::lenientNumber(settings_.text("StandaardBedrijf")));
    int debtor = config::lenientNumber(settings_.text("StandaardDebiteur"));
    if (const auto located = locationDebtor(settings_.lines("StandaardLocaties"), trip.FinancialLocation.value()))
        debtor = *located;
    row.set("DEBITEUR", debtor);
    row.set("OPHSTRAAT", ansi(qs(trip.FromAddress.value()), 20));
    row.set("OPHNUMMER", ansi(qs(trip.FromNumber.value()), 6));
    row.set("OPHSTAD", ansi(qs(trip.FromCity.value()), 20));
    row.set("BESTSTRAAT", ansi(qs(trip.ToAddress.value()), 20));
    row.set("BESTNUMMER", ansi(qs(trip.ToNumber.value()), 6));
    row.set("BESTSTAD", ansi(qs(trip.ToCity.value()), 20));
    row.set("DATUM", tripTime);
    row.set("TIJDGEVRAAGD", tripTime);
    row.set("MUTATIE", ansi(dayMinuteText(tripTime), 30));
    row.set("EXTERN_1", ansi(tripNumber, 15));
    row.set("EXTERN_2", trip.BookingNr);
    const QString costCenter = cleaned(qs(trip.CostCenter.value()));
    row.set("REF_DEBITEUR", ansi(config::lenientNumber(costCenter.toStdString()) > 0
                                     ? costCenter
                                     : cleaned(qs(trip.ProjectNumber.value())),
                                 50));
    row.set("STATUS", "W");
    row.set("SOORTVERVOER", ansi(qs(settings_.text("StandaardVervoer")), 1));
    row.set("SOORTRIT", ansi(qs(settings_.text("xSR")), 1));
    row.set("TOSID", "FFFFFFFFFF");
    row.set("VAST_OPH", ansi(cleaned(qs(trip.FromFixedLocation.value()).left(20)), 20));
    row.set("VAST_BST", ansi(cleaned(qs(trip.ToFixedLocation.value()).left(20)), 20));
    row.set("OPMERKING", ansi(cleaned(qs(trip.PlacedBy.value()).left(20)), 40));
    QString memo;
    for (const std::string& line : memoLines)
        memo += qs(line) + QStringLiteral("\r\n");
    row.set("MEMO", db::ansiColumnText(memo, int(memo.size())));

    if (isNew)
        row.insert(db_, "VELBORIT");
    else
        row.update(db_, "VELBORIT", "RIT = ?", {ride});
    return ride;
}

void RideWriter::cancel(const service::Trip& trip)
{
    const QString tripNumber = QString::number(trip.TripId);
    QVariant ride;
    {
        QSqlQuery first = db_.prepare(QStringLiteral("SELECT MIN(RIT) FROM VELBORIT WHERE EXTERN_1 = ?"));
        first.bindValue(0, tripNumber);
        db::Connection::exec(first);
        if (first.next())
            ride = first.value(0);
    }
    if (ride.isNull() || !ride.isValid())
        return;
    QSqlQuery mark = db_.prepare(QStringLiteral("UPDATE VELBORIT SET OPMERKING = ? WHERE RIT = ? AND EXTERN_1 = ?"));
    mark.bindValue(0, QStringLiteral("GEANNULEERD DOOR KWSL"));
    mark.bindValue(1, ride);
    mark.bindValue(2, tripNumber);
    db::Connection::exec(mark);
    host_.log("Ritopdracht (status " + std::to_string(trip.StatusCode) + ") geannuleerd met ritnummer "
              + std::to_string(trip.TripId));
}

}  // namespace orvanta::intake
