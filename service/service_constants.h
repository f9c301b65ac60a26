#pragma once

#include <string>

namespace orvanta::service {

namespace build {
extern const char* const kServiceHost;  // host[:port], fixed at build time
extern const char* const kExtraCaPem;   // extra trusted CAs (PEM), may be empty
}  // namespace build

// The host the namespace and the endpoint are made of, instead of the
// build's; only before the first call of either (a process serves one link).
void useServiceHost(const std::string& host);

// "https://" + host + "/": the XML namespace of the operations and records.
const std::string& ServiceNamespace();
// ServiceNamespace() + "WebService.asmx": where every request goes.
const std::string& ServiceEndpoint();

inline constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

}  // namespace orvanta::service
