#include "service/service_constants.h"

namespace orvanta::service {

const std::string& ServiceNamespace()
{
    static const std::string ns = std::string("https://") + build::kServiceHost + "/";
    return ns;
}

const std::string& ServiceEndpoint()
{
    static const std::string endpoint = ServiceNamespace() + "WebService.asmx";
    return endpoint;
}

}  // namespace orvanta::service
