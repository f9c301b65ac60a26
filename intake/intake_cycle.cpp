#include "intake/intake_cycle.h"

#include <random>

#include "db/errors.h"
#include "intake/planning_writer.h"
#include "intake/ride_writer.h"
#include "intake/trip_values.h"
#include "service/errors.h"
#include "service/record_json.h"

namespace orvanta::intake {

IntakeCycle::IntakeCycle(const config::SettingsRecord& settings, jobs::JobHost& host,
                         jobs::DatabaseConnections& connections, jobs::ClientFactory makeClient,
                         std::function<int()> random)
    : settings_(settings), host_(host), connections_(connections), makeClient_(std::move(makeClient)),
      random_(std::move(random))
{
    if (!random_) {
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        random_ = [engine] { return int((*engine)() % 1000); };
    }
}

namespace {

std::string place(const std::string& street, const std::string& number, const std::string& city)
{
    std::string text = street;
    if (!number.empty())
        text += (text.empty() ? "" : " ") + number;
    if (!city.empty())
        text += (text.empty() ? "" : ", ") + city;
    return text;
}

// The trip as the service sent it: whole, and what a person searches it by.
jobs::TripEvent fetchedEvent(const service::Trip& trip, std::chrono::system_clock::time_point now)
{
    jobs::TripEvent e(now, jobs::TripEventKind::Fetched, trip.TripId);
    e.code = trip.StatusCode;
    if (const auto t = tripDateTime(trip))
        e.tripTime = t->text().substr(0, 16);
    else if (trip.DateTime)
        e.tripTime = trip.DateTime->text();
    e.from = place(trip.FromAddress.value(), trip.FromNumber.value(), trip.FromCity.value());
    e.to = place(trip.ToAddress.value(), trip.ToNumber.value(), trip.ToCity.value());
    for (const auto& p : trip.Passengers.value())
        if (p && !p->Name_.value().empty())
            e.passengers += (e.passengers.empty() ? "" : "; ") + p->Name_.value();
    e.trip = service::toJson(trip);
    return e;
}

}  // namespace

IntakeOutcome IntakeCycle::run()
{
    IntakeOutcome outcome;
    run(outcome);
    return outcome;
}

void IntakeCycle::run(IntakeOutcome& outcome)
{
    outcome = {};
    const auto retrieving = makeClient_();
    const auto confirming = makeClient_();

    std::unique_ptr<service::RequestTripResponse> reply;
    try {
        reply = retrieving->retrieveTrips(settings_.text("SoapInlognaam"), settings_.text("SoapWachtwoord"));
    } catch (const service::ServiceError& e) {
        host_.reportFetchFailure(e.what());
        outcome.failure = e.what();
        return;
    }
    if (!reply || reply->Code != 100) {
        // Not said by the job (the service's answer is its own); kept for the
        // health state, and warned of where the shell is told to (warnOfRefusedFetch).
        outcome.failure = "de service gaf antwoordcode " + std::to_string(reply ? reply->Code : 0);
        outcome.refused = true;
        return;
    }

    PlanningWriter planning(settings_, host_, connections_.planningConnection(), random_);
    RideWriter rides(settings_, host_, connections_.rideConnection());
    // The run's connections are kept from trip to trip (a login per trip
    // costs more than the trip) and let go when the run ends, however it ends.
    const jobs::DatabaseConnections::RunScope connectionsOfThisRun(connections_);
    for (const auto& entry : reply->TripArray.value()) {
        host_.atSafePoint();
        if (host_.shouldStop())
            return;  // the trips before are written and confirmed; no next one is begun
        if (!entry)
            continue;  // an empty entry carries no trip to write or confirm
        outcome.events.push_back(fetchedEvent(*entry, host_.now()));
        writeAndConfirm(*entry, planning, rides, *confirming, outcome);
    }
}

void IntakeCycle::writeAgain(const service::Trip& trip, IntakeOutcome& outcome)
{
    outcome = {};
    const auto confirming = makeClient_();
    PlanningWriter planning(settings_, host_, connections_.planningConnection(), random_);
    RideWriter rides(settings_, host_, connections_.rideConnection());
    const jobs::DatabaseConnections::RunScope connectionsOfThisRun(connections_);
    writeAndConfirm(trip, planning, rides, *confirming, outcome);
}

void IntakeCycle::confirmAgain(std::int32_t tripId, const std::string& ride, IntakeOutcome& outcome)
{
    outcome = {};
    confirm(tripId, ride, *makeClient_(), outcome);
}

jobs::TripEvent& IntakeCycle::event(IntakeOutcome& outcome, jobs::TripEventKind kind, std::int64_t trip,
                                    std::string reason) const
{
    return outcome.events.emplace_back(host_.now(), kind, trip, std::move(reason));
}

void IntakeCycle::writeAndConfirm(const service::Trip& trip, PlanningWriter& planning, RideWriter& rides,
                                  service::WebServiceSoap& confirming, IntakeOutcome& outcome)
{
    const int status = trip.StatusCode;
    const int method = settings_.choice("Koppelingsmethode");
    std::vector<std::string> memoLines;

    // A booking needs a calendar date and time; without one the trip is
    // left for the service to send again, and the run goes on. Without a
    // writer for the link method nothing needs the date.
    db::DateTime tripTime;
    if ((method == 0 || method == 1) && (status == 0 || status == 6)) {
        std::string why;
        const auto t = tripDateTime(trip, &why);
        if (!t) {
            host_.log("Rit " + std::to_string(trip.TripId) + " niet verwerkt: " + why);
            event(outcome, jobs::TripEventKind::NotStored, trip.TripId, why);
            ++outcome.notStored;
            return;
        }
        tripTime = *t;
    }
    // Values the database refuses for this one trip leave it for the
    // service to send again; the trips behind it are still booked. Any
    // other database failure (connection, login, SQL) ends the run.
    TripWritten written = TripWritten::Untouched;
    try {
        if (method == 0)
            written = planning.write(trip, tripTime);
        if (method == 1)
            written = rides.write(trip, tripTime, memoLines);
    } catch (const db::DbError& e) {
        if (!e.isDataError())
            throw;
        host_.log("Rit " + std::to_string(trip.TripId) + " niet verwerkt: " + e.what());
        event(outcome, jobs::TripEventKind::NotStored, trip.TripId, e.what());
        ++outcome.notStored;
        return;
    }
    const WrittenRide& ride = method == 0 ? planning.lastWritten() : rides.lastWritten();
    if (written == TripWritten::NotStored) {
        event(outcome, jobs::TripEventKind::NotStored, trip.TripId, ride.reason);
        ++outcome.notStored;
        return;
    }
    const jobs::TripEventKind kind = written == TripWritten::Cancelled ? jobs::TripEventKind::Cancelled
                                   : written == TripWritten::Untouched ? jobs::TripEventKind::Untouched
                                   : ride.existed                      ? jobs::TripEventKind::Changed
                                                                       : jobs::TripEventKind::Booked;
    event(outcome, kind, trip.TripId).ride = ride.ride;
    outcome.booked += written == TripWritten::Booked;
    outcome.cancelled += written == TripWritten::Cancelled;

    if (settings_.checked("AutoBevestigen"))
        confirm(trip.TripId, ride.ride, confirming, outcome);
}

void IntakeCycle::confirm(std::int32_t tripId, const std::string& ride, service::WebServiceSoap& confirming,
                          IntakeOutcome& outcome)
{
    const std::string id = std::to_string(tripId);
    host_.log("Bevestiging rit: " + id);
    std::unique_ptr<service::RequestResponse> answer;
    try {
        answer = confirming.confirmTrip(settings_.text("SoapInlognaam"), settings_.text("SoapWachtwoord"), tripId);
    } catch (const service::ServiceError& e) {
        event(outcome, jobs::TripEventKind::ConfirmRefused, tripId, e.what()).ride = ride;
        throw;
    }
    // No record to read a code from: not processed, as code 0.
    const int code = answer ? answer->Code : 0;
    jobs::TripEvent& confirmed =
        event(outcome, code == 100 ? jobs::TripEventKind::Confirmed : jobs::TripEventKind::ConfirmRefused, tripId,
              answer ? answer->Message_.value() : std::string("geen antwoord"));
    confirmed.code = code;
    confirmed.ride = ride;
    if (code == 100)
        host_.log("Bevestiging rit: " + id + " verwerkt");
    else
        host_.log("Bevestiging rit: " + std::to_string(code) + " verwerkingsfout");
}

}  // namespace orvanta::intake
