#include "tools/orvanta-tool/trip_command.h"

#include <QDate>
#include <QDateTime>

#include <iostream>

#include "cli/command_line.h"
#include "eventlog/log_line.h"
#include "platform/clock.h"
#include "platform/journal_stdout.h"
#include "service/record_json.h"
#include "tools/orvanta-tool/link_choice.h"
#include "tripjournal/trip_journal.h"

namespace orvanta::tool {
namespace {

const char* const kTripUsage =
    "usage: orvanta-tool trip [--settings FILE | --instance NAME | --service] TRIP | --ride N";
const char* const kTripsUsage =
    "usage: orvanta-tool trips [--settings FILE | --instance NAME | --service] [--today | --since YYYY-MM-DD] "
    "[--failing] [--json]";

// The chosen link's journal, for reading; nothing (and a line saying why) when it cannot be read.
std::unique_ptr<tripjournal::TripJournal> openJournal(const ChosenLink& link)
{
    if (!link.files.journalFile) {
        platform::stderrLine("no state folder (neither XDG_STATE_HOME nor HOME is set): no trip journal");
        return nullptr;
    }
    try {
        return std::make_unique<tripjournal::TripJournal>(*link.files.journalFile,
                                                          tripjournal::TripJournal::Mode::Read);
    } catch (const std::exception& e) {
        platform::stderrLine(e.what());
        return nullptr;
    }
}

std::string isoTime(tripjournal::Time t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate).toStdString();
}

void appendField(std::string& out, const char* name, const std::string& value)
{
    service::appendJsonString(out, name);
    out += ':';
    service::appendJsonString(out, value);
}

std::string eventJson(const tripjournal::JournalEvent& e)
{
    std::string out = "{";
    appendField(out, "time", isoTime(e.event.time));
    out += ',';
    appendField(out, "kind", e.kind);
    out += ",\"code\":" + std::to_string(e.event.code) + ',';
    appendField(out, "text", tripjournal::eventText(e.event));
    out += ',';
    appendField(out, "face", e.face);
    out += ',';
    appendField(out, "job", e.job);
    return out + '}';
}

std::string tripJson(const tripjournal::TripSummary& t)
{
    std::string out = "{\"trip\":" + std::to_string(t.tripId) + ',';
    appendField(out, "tripTime", t.tripTime);
    out += ',';
    appendField(out, "from", t.from);
    out += ',';
    appendField(out, "to", t.to);
    out += ',';
    appendField(out, "passengers", t.passengers);
    out += ',';
    appendField(out, "ride", t.ride);
    out += ",\"last\":" + eventJson(t.last);
    out += std::string(",\"failing\":") + (t.failure ? "true" : "false");
    out += ",\"failure\":" + (t.failure ? eventJson(*t.failure) : std::string("null"));
    return out + '}';
}

// Local midnight of `date` (yyyy-mm-dd); nothing when it is no date.
std::optional<tripjournal::Time> startOfDay(const QDate& date)
{
    if (!date.isValid())
        return std::nullopt;
    const std::int64_t ms = QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
    // Within what the clock holds (till 2262): a later day would wrap round.
    if (ms < 0
        || ms >= std::chrono::duration_cast<std::chrono::milliseconds>(tripjournal::Time::max().time_since_epoch())
                     .count())
        return std::nullopt;
    return tripjournal::Time(std::chrono::milliseconds(ms));
}

}  // namespace

int runTrip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    const ChosenLink link = takeLinkChoice(args, kTripUsage);
    std::optional<std::string> ride, trip;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--ride" && !ride && !trip)
            ride = cli::optionValue(args, i);
        else if (!args[i].starts_with("-") && !ride && !trip)
            trip = args[i];
        else
            throw cli::UsageError{"unexpected argument: " + args[i] + "\n" + kTripUsage};
    }
    if (!ride && !trip)
        throw cli::UsageError{std::string("a trip number or --ride N\n") + kTripUsage};
    std::optional<std::int64_t> tripId;
    if (trip) {
        const auto number = cli::wholeNumber(*trip, 0, std::numeric_limits<int>::max());
        if (!number)
            throw cli::UsageError{"not a trip number: " + *trip + "\n" + kTripUsage};
        tripId = *number;
    }
    const auto journal = openJournal(link);
    if (!journal)
        return 1;
    try {
        if (ride) {
            tripId = journal->tripOfRide(*ride);
            if (!tripId) {
                std::cout << "Ritnummer " << *ride << " staat niet in het rittenjournaal" << std::endl;
                return 1;
            }
        }
        const auto events = journal->history(*tripId);
        if (events.empty()) {
            std::cout << "Rit " << *tripId << " staat niet in het rittenjournaal" << std::endl;
            return 1;
        }
        const jobs::TripEvent* fetched = nullptr;
        std::string lastRide;
        for (const auto& e : events) {
            if (e.event.kind == jobs::TripEventKind::Fetched)
                fetched = &e.event;
            if (!e.event.ride.empty())
                lastRide = e.event.ride;
        }
        std::cout << "Rit " << *tripId << ": "
                  << (fetched ? tripjournal::tripText(fetched->tripTime, fetched->from, fetched->to) : "")
                  << (lastRide.empty() ? "" : ", ritnummer " + lastRide) << "\n";
        for (const auto& e : events)
            std::cout << tripjournal::historyLine(e) << "\n";
    } catch (const tripjournal::JournalError& e) {
        platform::stderrLine(e.what());
        return 1;
    }
    std::cout.flush();
    return 0;
}

int runTrips(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    const ChosenLink link = takeLinkChoice(args, kTripsUsage);
    std::optional<tripjournal::Time> since;
    bool failing = false, json = false, sinceGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--today" || a == "--since") && sinceGiven)
            throw cli::UsageError{"one of --today and --since\n" + std::string(kTripsUsage)};
        if (a == "--today") {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                platform::systemClock()().time_since_epoch());
            since = startOfDay(QDateTime::fromMSecsSinceEpoch(now.count()).date());
            sinceGiven = true;
        } else if (a == "--since") {
            const std::string& value = cli::optionValue(args, i);
            since = startOfDay(QDate::fromString(QString::fromStdString(value), QStringLiteral("yyyy-MM-dd")));
            if (!since)
                throw cli::UsageError{"--since takes a date as YYYY-MM-DD, not " + value + "\n" + kTripsUsage};
            sinceGiven = true;
        } else if (a == "--failing") {
            failing = true;
        } else if (a == "--json") {
            json = true;
        } else {
            throw cli::UsageError{"unknown argument: " + a + "\n" + kTripsUsage};
        }
    }
    const auto journal = openJournal(link);
    if (!journal)
        return 1;
    std::vector<tripjournal::TripSummary> trips;
    try {
        trips = journal->trips(since, failing);
    } catch (const tripjournal::JournalError& e) {
        platform::stderrLine(e.what());
        return 1;
    }
    if (json) {
        std::string out = "[";
        for (size_t i = 0; i < trips.size(); ++i)
            out += (i ? ",\n" : "\n") + tripJson(trips[i]);
        std::cout << out << (trips.empty() ? "]" : "\n]") << std::endl;
        return 0;
    }
    for (const auto& t : trips) {
        const auto& shown = t.failure ? *t.failure : t.last;
        std::cout << "Rit " << t.tripId << ": " << tripjournal::tripText(t.tripTime, t.from, t.to)
                  << (t.ride.empty() ? "" : ", ritnummer " + t.ride) << " - " << tripjournal::eventText(shown.event)
                  << " (" << eventlog::timeStamp(shown.event.time) << ")\n";
    }
    std::cout.flush();
    return 0;
}

}  // namespace orvanta::tool
