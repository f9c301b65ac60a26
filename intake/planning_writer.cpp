#include "intake/planning_writer.h"

#include <limits>
#include <optional>
#include <utility>

#include "config/lenient_number.h"
#include "db/ansi_column_text.h"
#include "db/statement.h"
#include "db/write_transaction.h"
#include "intake/column_values.h"
#include "intake/trip_values.h"

namespace orvanta::intake {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Kept beside store(): a column it comes to read or write goes here too.
constexpr db::ColumnUse T = db::ColumnUse::Text, N = db::ColumnUse::Number, D = db::ColumnUse::DateTime;
// Each entry gives a table, a column and the kind of value exchanged with it. When store() comes
// to bind another kind, for example text instead of a number in pla_minuten, the letter here has
// to change too.
constexpr db::NeededColumn kColumnsUsed[] = {
    {"Constanten", "con_bdr_id", N},
    {"Constanten", "con_land", T},
    {"Constanten", "con_tarief", N},
    {"planning", "pla_id", N},
    {"planning", "pla_extern_ritnummer", N},
    {"planning", "pla_extern_statuscode", N},
    {"planning", "pla_spoed", N},
    {"planning", "pla_rolstoel", N},
    {"planning", "pla_txtext_actief", N},
    {"planning", "pla_proces", N},
    {"planning", "pla_bellen", N},
    {"planning", "pla_voorin", N},
    {"planning", "pla_minuten", N},
    {"planning", "pla_hulpstukken", N},
    {"planning", "pla_km_sqr", N},
    {"planning", "pla_mut", N},
    {"planning", "pla_km_map", N},
    {"planning", "pla_van", N},
    {"planning", "pla_naar", N},
    {"planning", "pla_route", N},
    {"planning", "pla_chauffeur", N},
    {"planning", "pla_wagen", N},
    {"planning", "pla_rollers", N},
    {"planning", "pla_bdr_id", N},
    {"planning", "pla_ntr", N},
    {"planning", "pla_vektis", N},
    {"planning", "pla_vektis_subnummer", N},
    {"planning", "pla_uzovi", N},
    {"planning", "pla_begeleiding", N},
    {"planning", "pla_tarief_bedrijf", N},
    {"planning", "pla_bedrag", N},
    {"planning", "pla_reiziger", N},
    {"planning", "pla_combineren", N},
    {"planning", "pla_vip", N},
    {"planning", "pla_lopers", N},
    {"planning", "pla_status", T},
    {"planning", "pla_soortrit", T},
    {"planning", "pla_soortwagen", T},
    {"planning", "pla_temp", T},
    {"planning", "pla_oph_land", T},
    {"planning", "pla_best_land", T},
    {"planning", "pla_extern_kostenplaats", T},
    {"planning", "pla_extern_locatie", T},
    {"planning", "pla_ophstraat", T},
    {"planning", "pla_ophnummer", T},
    {"planning", "pla_ophstad", T},
    {"planning", "pla_besstraat", T},
    {"planning", "pla_bestnummer", T},
    {"planning", "pla_beststad", T},
    {"planning", "pla_opmerking", T},
    {"planning", "pla_tekst", T},
    {"planning", "pla_vlucht", T},
    {"planning", "pla_naam_reiziger", T},
    {"planning", "pla_filter", T},
    {"planning", "pla_txtext_ontvanger", T},
    {"planning", "pla_soortvervoer", T},
    {"planning", "pla_datum", D},
    {"planning", "pla_tijdstip", D},
    {"planning", "pla_tijdstip_locatie", D},
    {"planning", "pla_txtext_vanaf", D},
    {"planning", "pla_tvtext_verwacht", D},
};

}  // namespace

const char* PlanningWriter::tableWritten()
{
    return "planning";
}

std::span<const db::NeededColumn> PlanningWriter::columnsUsed()
{
    // The array has static storage, so the span stays valid after the return and needs no writer
    // to exist.
    return kColumnsUsed;
}

PlanningWriter::PlanningWriter(const config::SettingsRecord& settings, jobs::JobHost& host, db::Connection& planning,
                               std::function<int()> random)
    : settings_(settings), host_(host), planning_(planning), random_(std::move(random)), waitNotice_(host)
{}

TripWritten PlanningWriter::write(const service::Trip& trip, const db::DateTime& tripTime)
{
    last_ = {};
    if (trip.StatusCode == 0 || trip.StatusCode == 6)
        return book(trip, tripTime) ? TripWritten::Booked : TripWritten::NotStored;
    if (trip.StatusCode == 4)
        return cancel(trip);
    return TripWritten::Untouched;
}

bool PlanningWriter::book(const service::Trip& trip, const db::DateTime& tripTime)
{
    host_.log("Ritopdracht ontvangen met nummer " + std::to_string(trip.TripId));
    const int company = config::lenientNumber(settings_.text("StandaardBedrijf"));

    // One transaction per trip: the row is stored whole or not at all, and
    // under the write lock, so two links at once never both add it.
    const std::optional<QString> key = db::inWriteLockedTransaction(planning_, "planning", waitNotice_.callback(),
                                                                    [&] { return store(trip, tripTime, company); });
    if (!key) {
        last_.reason = "rit niet meer gevonden in planning";
        host_.log("Rit " + std::to_string(trip.TripId) + " niet verwerkt: " + last_.reason);
        return false;
    }
    planning_.close();
    host_.log("Ritopdracht geboekt met sleutel " + key->toStdString());
    host_.log("Ritopdracht (status " + std::to_string(trip.StatusCode) + ") geboekt met sleutel " + key->toStdString());
    return true;
}

std::optional<QString> PlanningWriter::store(const service::Trip& trip, const db::DateTime& tripTime, int company)
{
    // The company's constants and the trip's rows in one statement, one wait
    // for the server: the constants' row first (the first one the engine
    // returns is the company's), then the trip's rows by pla_id. A trip
    // already booked is written into its first row again, also when the
    // service sends it as new a second time: never two rides for one trip.
    QString country;
    std::int64_t tariff = 0;
    std::optional<db::Value> rowId;
    QString passengerName;
    {
        db::KeptStatement found(planning_,
                                "SELECT 0 AS part, con_land, con_tarief, NULL AS pla_id, NULL AS pla_naam_reiziger "
                                "FROM Constanten WHERE con_bdr_id = ? "
                                "UNION ALL SELECT 1, NULL, NULL, pla_id, pla_naam_reiziger "
                                "FROM planning WHERE pla_extern_ritnummer = ? ORDER BY part, pla_id");
        found->bind(0, company);
        found->bind(1, trip.TripId);
        found->execute();
        bool constantsRead = false;
        while (found->next()) {
            if (found->value(0).toInteger() == 0) {
                if (!std::exchange(constantsRead, true)) {
                    country = qs(found->value(1).toText());
                    tariff = found->value(2).toInteger();
                }
                continue;
            }
            rowId = db::Value(found->value(3).toInteger());  // whatever type the engine gives the union
            passengerName = qs(found->value(4).toText());
            break;
        }
    }

    const QDateTime now = localTime(host_.now());
    const QString key = bookingKey(now, random_());
    ColumnValues row;
    row.set("pla_status", "W");
    for (const char* c : {"pla_spoed", "pla_rolstoel", "pla_txtext_actief", "pla_proces", "pla_bellen", "pla_voorin"})
        row.set(c, 0);
    row.set("pla_soortrit", "S");
    row.set("pla_soortwagen", "T");
    row.set("pla_minuten", 0);
    row.set("pla_hulpstukken", 0);
    row.set("pla_km_sqr", db::Decimal{0, 4});
    row.set("pla_mut", 1);
    row.set("pla_km_map", db::Decimal{0, 4});
    for (const char* c : {"pla_van", "pla_naar", "pla_route", "pla_chauffeur", "pla_wagen", "pla_rollers"})
        row.set(c, 0);
    row.set("pla_bdr_id", company);
    for (const char* c : {"pla_ntr", "pla_vektis", "pla_vektis_subnummer", "pla_uzovi", "pla_begeleiding"})
        row.set(c, 0);
    row.set("pla_temp", db::ansiColumnText(key, 40));
    row.set("pla_oph_land", db::ansiColumnText(country, 2));
    row.set("pla_best_land", db::ansiColumnText(country, 2));
    row.set("pla_tarief_bedrijf", tariff);
    row.set("pla_txtext_vanaf", plainDateTime(now));
    row.set("pla_tvtext_verwacht", plainDateTime(now));
    row.set("pla_bedrag", fourDecimalAmount(trip.Price));
    row.set("pla_extern_ritnummer", trip.TripId);
    row.set("pla_extern_statuscode", trip.StatusCode);
    row.set("pla_extern_kostenplaats", db::ansiColumnText(qs(trip.CostCenter.value()), 20));
    row.set("pla_extern_locatie", db::ansiColumnText(qs(trip.FinancialLocation.value()), 20));
    row.set("pla_ophstraat", db::ansiColumnText(qs(trip.FromAddress.value()), 50));
    row.set("pla_ophnummer", db::ansiColumnText(qs(trip.FromNumber.value()), 10));
    row.set("pla_ophstad", db::ansiColumnText(qs(trip.FromCity.value()), 50));
    row.set("pla_besstraat", db::ansiColumnText(qs(trip.ToAddress.value()), 50));
    row.set("pla_bestnummer", db::ansiColumnText(qs(trip.ToNumber.value()), 10));
    row.set("pla_beststad", db::ansiColumnText(qs(trip.ToCity.value()), 50));
    row.set("pla_datum", tripTime);
    row.set("pla_tijdstip", tripTime);
    row.set("pla_tijdstip_locatie", tripTime);  // passes through "dd-mm-yyyy hh:nn" unchanged
    row.set("pla_opmerking", db::ansiColumnText(qs(trip.Remarks.value()), 50));
    row.set("pla_reiziger", tripDebtor(settings_, trip));

    QString remarks;
    const auto line = [&](const QString& text) { remarks += text + kCrLf; };
    if (!trip.FlightFrom.value().empty())
        line("Vlucht vanuit: " + qs(trip.FlightFrom.value()));
    if (!trip.FlightTo.value().empty())
        line("Vlucht naar: " + qs(trip.FlightTo.value()));
    if (trip.BookingNr > 0)
        line("Boekingsnummer: " + QString::number(trip.BookingNr));
    if (!trip.FromFixedLocation.value().empty())
        line("Locatie vanaf: " + qs(trip.FromFixedLocation.value()));
    if (!trip.ToFixedLocation.value().empty())
        line("Locatie naar: " + qs(trip.ToFixedLocation.value()));
    if (!trip.PlacedBy.value().empty())
        line("Behandeld door: " + qs(trip.PlacedBy.value()));

    bool vip = false;
    const std::int64_t count = passengerCount(trip, "pla_lopers", std::numeric_limits<std::int32_t>::max());
    for (const auto& p : trip.Passengers.value()) {
        if (!p)
            continue;
        vip = vip || p->IsVIP;
        if (passengerName.isEmpty())
            passengerName = db::ansiColumnText(qs(p->Name_.value()), 50);
        else
            line("Passagier: " + qs(p->Name_.value()));
    }
    if (!trip.ProjectNumber.value().empty())
        line("Projectnummer: " + qs(trip.ProjectNumber.value()));
    row.set("pla_tekst", remarks);

    // The destination's flight number wins when both are given.
    if (!trip.ToFlightNumber.value().empty())
        row.set("pla_vlucht", db::ansiColumnText(qs(trip.ToFlightNumber.value()), 20));
    else if (!trip.FromFlightNumber.value().empty())
        row.set("pla_vlucht", db::ansiColumnText(qs(trip.FromFlightNumber.value()), 20));
    row.set("pla_combineren", trip.IsViaTrip ? 1 : 0);
    if (vip)
        row.set("pla_vip", 1);
    row.set("pla_naam_reiziger", passengerName);
    row.set("pla_lopers", count < 1 ? 1 : count);
    row.set("pla_filter", db::ansiColumnText(qs(settings_.text("StandaardFilter")), 1));
    row.set("pla_txtext_ontvanger", db::ansiColumnText(qs(settings_.text("StandaardTerminalCode")), 3));
    row.set("pla_soortvervoer", db::ansiColumnText(qs(settings_.text("StandaardVervoer")), 1));

    if (rowId) {
        // Removed since it was looked up: nothing to rewrite, and a new row
        // would book a ride the dispatcher already took away.
        if (!row.update(planning_, "planning", "pla_id = ?", {*rowId}))
            return std::nullopt;
    } else {
        row.insert(planning_, "planning");
    }
    last_ = {key.toStdString(), bool(rowId), {}};
    return key;
}

TripWritten PlanningWriter::cancel(const service::Trip& trip)
{
    db::KeptStatement q(planning_, "UPDATE planning SET pla_opmerking = ? WHERE pla_extern_ritnummer = ?");
    q->bind(0, "GEANNULEERD DOOR KWSL");
    q->bind(1, trip.TripId);
    q->execute();
    host_.log("Ritopdracht (status " + std::to_string(trip.StatusCode) + ") geannuleerd met ritnummer "
              + std::to_string(trip.TripId));
    return TripWritten::Cancelled;
}

}  // namespace orvanta::intake
