#pragma once

#include <string>

#include "service/records.h"

namespace orvanta::tool {

// A reply record as one JSON object: keys are the element names in wire order,
// an optional field only when specified, date-times as their text (null when
// absent), empty list entries as null. A null record gives "null".
std::string toJson(const service::RequestResponse* record);

}  // namespace orvanta::tool
