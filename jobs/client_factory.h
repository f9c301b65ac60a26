#pragma once

#include <functional>
#include <memory>

#include "service/web_service_soap.h"

namespace orvanta::jobs {

// Makes one service client (the shell defaults to the built-in service;
// serve, the commands and the tests may point it elsewhere).
using ClientFactory = std::function<std::shared_ptr<service::WebServiceSoap>()>;

}  // namespace orvanta::jobs
