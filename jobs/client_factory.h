#pragma once

#include <functional>
#include <memory>

#include "service/web_service_soap.h"

namespace orvanta::jobs {

// Makes one service client (the window uses the factory's defaults; the
// command line and the tests point it elsewhere).
using ClientFactory = std::function<std::shared_ptr<service::WebServiceSoap>()>;

}  // namespace orvanta::jobs
