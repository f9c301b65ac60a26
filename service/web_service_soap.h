#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "service/records.h"

namespace orvanta::service {

// The customer's trip service. Each operation blocks until the answer is read
// and returns a new record that belongs to the caller, or nullptr when the
// answer holds none; failures are thrown as ServiceError. Arguments stay the
// caller's and are not changed.
class WebServiceSoap {
public:
    virtual ~WebServiceSoap() = default;

    virtual std::unique_ptr<RequestTripResponse> retrieveTrips(const std::string& login, const std::string& passwd) = 0;
    virtual std::unique_ptr<RequestResponse> confirmTrip(const std::string& login, const std::string& passwd,
                                                         std::int32_t tripId) = 0;
    virtual std::unique_ptr<RequestResponse> confirmTrips(const std::string& login, const std::string& passwd,
                                                          const ArrayOfInt& tripIds) = 0;
    virtual std::unique_ptr<RequestResponse> updateTrip(const std::string& login, const std::string& passwd,
                                                        const TripUpdate& update) = 0;
    virtual std::unique_ptr<RequestResponse> updateTrips(const std::string& login, const std::string& passwd,
                                                         const ArrayOfTripUpdate& updates) = 0;
};

}  // namespace orvanta::service
