#pragma once

#include <memory>
#include <string>

#include "service/http_transport.h"
#include "service/web_service_soap.h"

namespace orvanta::service {

// Carries the operations over SOAP with a transport of its own, whose
// connection is kept between calls and closed when the client is released.
class SoapClient : public WebServiceSoap {
public:
    explicit SoapClient(TransportOptions options = TransportOptions::defaults());

    void setEndpoint(const std::string& url) { transport_.setEndpoint(url); }
    const std::string& endpoint() const noexcept { return transport_.endpoint(); }

    std::unique_ptr<RequestTripResponse> retrieveTrips(const std::string& login, const std::string& passwd) override;
    std::unique_ptr<RequestResponse> confirmTrip(const std::string& login, const std::string& passwd,
                                                 std::int32_t tripId) override;
    std::unique_ptr<RequestResponse> confirmTrips(const std::string& login, const std::string& passwd,
                                                  const ArrayOfInt& tripIds) override;
    std::unique_ptr<RequestResponse> updateTrip(const std::string& login, const std::string& passwd,
                                                const TripUpdate& update) override;
    std::unique_ptr<RequestResponse> updateTrips(const std::string& login, const std::string& passwd,
                                                 const ArrayOfTripUpdate& updates) override;

private:
    std::string exchange(const std::string& operation, const std::string& request);

    HttpTransport transport_;
    std::string actionTemplate_;
};

// The client factory. With the defaults: a new client on ServiceEndpoint. A
// non-empty address replaces the endpoint; a given client is set up and used
// instead of a new one (it stays shared with its giver). The endpoint is never
// taken from the service description.
std::shared_ptr<WebServiceSoap> GetWebServiceSoap(const std::string& addr = {},
                                                  std::shared_ptr<SoapClient> client = nullptr);

}  // namespace orvanta::service
