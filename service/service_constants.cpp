/*
 * Derives the service's namespace and endpoint from one host, each built on first use and then
 * kept, so a later useServiceHost call changes nothing already built.
 */
#include "service/service_constants.h"

namespace orvanta::service {

namespace {

std::string& chosenHost()
{
    static std::string host = build::kServiceHost;
    return host;
}

}  // namespace

void useServiceHost(const std::string& host)
{
    chosenHost() = host;
}

const std::string& ServiceNamespace()
{
    static const std::string ns = "https://" + chosenHost() + "/";
    return ns;
}

const std::string& ServiceEndpoint()
{
    static const std::string endpoint = ServiceNamespace() + "WebService.asmx";
    return endpoint;
}

}  // namespace orvanta::service
