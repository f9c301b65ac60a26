#pragma once

#include <string>

namespace orvanta::bench {

// A retrieveTrips answer with `trips` trips, every field filled, two passengers each.
std::string tripResponse(int trips);

}  // namespace orvanta::bench
