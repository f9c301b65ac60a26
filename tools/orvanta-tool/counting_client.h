/*
 * Wraps a service client so that its owner learns how many feedback rows were accepted, while the
 * job that uses it sees an ordinary client. Calls go to inner_ with their arguments unchanged and
 * its replies come back unchanged; updateTrip alone also looks at the reply and adds to the count.
 */
#pragma once

#include <memory>

#include "service/web_service_soap.h"

namespace orvanta::tool {

// Passes every call on and counts the feedback rows the service accepted
// (updateTrip answered with code 100), for the service's status line.
class CountingClient : public service::WebServiceSoap {
public:
    // The count is the caller's own variable, held by reference: it must outlive this client, and
    // it goes on from the value it has, as nothing here sets it to zero.
    CountingClient(std::shared_ptr<service::WebServiceSoap> inner, int& accepted)
        : inner_(std::move(inner)), accepted_(accepted)
    {
    }

    std::unique_ptr<service::RequestTripResponse> retrieveTrips(const std::string& login,
                                                                const std::string& passwd) override
    {
        return inner_->retrieveTrips(login, passwd);
    }
    std::unique_ptr<service::RequestResponse> confirmTrip(const std::string& login, const std::string& passwd,
                                                          std::int32_t tripId) override
    {
        return inner_->confirmTrip(login, passwd, tripId);
    }
    std::unique_ptr<service::RequestResponse> confirmTrips(const std::string& login, const std::string& passwd,
                                                           const service::ArrayOfInt& tripIds) override
    {
        return inner_->confirmTrips(login, passwd, tripIds);
    }
    std::unique_ptr<service::RequestResponse> updateTrip(const std::string& login, const std::string& passwd,
                                                         const service::TripUpdate& update) override
    {
        auto reply = inner_->updateTrip(login, passwd, update);
        // A null reply or another code leaves the count alone, and an exception from the inner
        // call passes to the caller before this test.
        if (reply && reply->Code == 100)
            ++accepted_;
        return reply;
    }
    std::unique_ptr<service::RequestResponse> updateTrips(const std::string& login, const std::string& passwd,
                                                          const service::ArrayOfTripUpdate& updates) override
    {
        return inner_->updateTrips(login, passwd, updates);
    }

private:
    std::shared_ptr<service::WebServiceSoap> inner_;
    int& accepted_;
};

}  // namespace orvanta::tool
