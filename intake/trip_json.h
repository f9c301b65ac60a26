#pragma once

#include <memory>
#include <string>

#include "service/records.h"

namespace orvanta::intake {

// A trip as service::toJson wrote it (the journal keeps each trip so), read
// back whole; throws std::runtime_error for text that is no such trip.
std::unique_ptr<service::Trip> tripFromJson(const std::string& json);

}  // namespace orvanta::intake
