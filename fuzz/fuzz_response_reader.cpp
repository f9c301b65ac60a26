// libFuzzer target: the SOAP response reader on any bytes, as both result types.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/errors.h"
#include "service/response_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        std::string body = input;
        orvanta::service::readRetrieveTripsResponse(body);
    } catch (const orvanta::service::ServiceError&) {
    }
    try {
        std::string body = input;
        orvanta::service::readRequestResponse(body);
    } catch (const orvanta::service::ServiceError&) {
    }
    return 0;
}
