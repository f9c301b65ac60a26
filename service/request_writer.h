#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "service/records.h"

namespace pugi {
class xml_node;
}

namespace orvanta::service {

// Builds the SOAP 1.1 request of one operation, document style with a wrapper
// element in ServiceNamespace. Parameters are added in order; the result is
// the UTF-8 text: declaration without encoding, no indentation.
class RequestWriter {
public:
    explicit RequestWriter(std::string_view operation);
    ~RequestWriter();
    RequestWriter(const RequestWriter&) = delete;
    RequestWriter& operator=(const RequestWriter&) = delete;

    void addString(std::string_view name, std::string_view value);
    void addInteger(std::string_view name, std::int32_t value);
    void addRecord(std::string_view name, const TripUpdate& update);
    void addIntList(std::string_view name, const ArrayOfInt& values);
    void addUpdateList(std::string_view name, const ArrayOfTripUpdate& updates);

    std::string text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace orvanta::service
