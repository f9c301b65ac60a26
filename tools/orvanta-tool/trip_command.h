#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// "trip [--settings FILE | --instance NAME | --service] TRIP | --ride N": one
// trip's history from the link's journal, a line per event, oldest first.
// Returns 1 for a trip (or ride) the journal does not hold.
int runTrip(const std::vector<std::string>& args);

// "trips [same options] [--today | --since YYYY-MM-DD] [--failing] [--json]":
// the trips, one line each with its last state.
int runTrips(const std::vector<std::string>& args);

}  // namespace orvanta::tool
