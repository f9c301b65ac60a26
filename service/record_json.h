#pragma once

#include <string>
#include <string_view>

#include "service/records.h"

namespace orvanta::service {

// A reply record as one JSON object: keys are the element names in wire order,
// an optional field only when specified, date-times as their text (null when
// absent), empty list entries as null. A null record gives "null".
std::string toJson(const RequestResponse* record);
// One trip as such an object.
std::string toJson(const Trip& trip);

// `s` as a JSON string, quotes and escapes included, appended to `out`.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace orvanta::service
