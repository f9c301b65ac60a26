#pragma once

#include <memory>
#include <string>

#include "service/records.h"

namespace orvanta::service {

// Reads a SOAP response envelope into a new result record. Returns nullptr
// when the answer carries no record (no result element, or a nil one). Throws
// XmlParseError, ConversionError or ServiceFault; nothing read so far survives.
// The body is parsed in place and left modified.
std::unique_ptr<RequestTripResponse> readRetrieveTripsResponse(std::string& body);
std::unique_ptr<RequestResponse> readRequestResponse(std::string& body);

}  // namespace orvanta::service
