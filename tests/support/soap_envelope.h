#pragma once

#include <string>

#include "service/service_constants.h"

namespace orvanta::test {

// The request envelope of one operation exactly as the client must send it.
inline std::string requestEnvelope(const std::string& op, const std::string& params)
{
    return "<?xml version=\"1.0\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<SOAP-ENV:Body><"
         + op + " xmlns=\"" + service::ServiceNamespace() + "\">" + params + "</" + op
         + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace orvanta::test
