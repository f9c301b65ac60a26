/*
 * Turns each service operation into one SOAP exchange: a RequestWriter collects the arguments
 * under the operation's name, exchange() derives the action and sends the text, and a response
 * reader makes the record that is handed to the caller. The calls share one transport, whose
 * action is set again before each request so that it matches the operation at hand. Exceptions
 * from the transport or the readers pass through to the caller.
 */
#include "service/soap_client.h"

#include "service/errors.h"
#include "service/request_writer.h"
#include "service/response_reader.h"
#include "service/service_constants.h"

namespace orvanta::service {

// Asking for the namespace and endpoint here fixes both for the process, so useServiceHost has to
// come before the first client is made.
SoapClient::SoapClient(TransportOptions options)
    : transport_(std::move(options)), actionTemplate_(ServiceNamespace() + "%operationName%")
{
    transport_.setEndpoint(ServiceEndpoint());
}

std::string SoapClient::exchange(const std::string& operation, const std::string& request)
{
    // The template stays whole because a copy is filled in; for confirmTrip the action is
    // ServiceNamespace() followed by "confirmTrip".
    std::string action = actionTemplate_;
    const std::string placeholder = "%operationName%";
    if (const size_t at = action.find(placeholder); at != std::string::npos)
        action.replace(at, placeholder.size(), operation);
    transport_.setSoapAction(action);
    return transport_.execute(request);
}

std::unique_ptr<RequestTripResponse> SoapClient::retrieveTrips(const std::string& login, const std::string& passwd)
{
    RequestWriter w("retrieveTrips");
    w.addString("login", login);
    w.addString("passwd", passwd);
    // The answer needs a variable of its own: the reader parses the string in place and changes
    // it.
    std::string answer = exchange("retrieveTrips", w.text());
    return readRetrieveTripsResponse(answer);
}

std::unique_ptr<RequestResponse> SoapClient::confirmTrip(const std::string& login, const std::string& passwd,
                                                         std::int32_t tripId)
{
    RequestWriter w("confirmTrip");
    w.addString("login", login);
    w.addString("passwd", passwd);
    w.addInteger("tripId", tripId);
    std::string answer = exchange("confirmTrip", w.text());
    return readRequestResponse(answer);
}

std::unique_ptr<RequestResponse> SoapClient::confirmTrips(const std::string& login, const std::string& passwd,
                                                          const ArrayOfInt& tripIds)
{
    RequestWriter w("confirmTrips");
    w.addString("login", login);
    w.addString("passwd", passwd);
    w.addIntList("tripIds", tripIds);
    std::string answer = exchange("confirmTrips", w.text());
    return readRequestResponse(answer);
}

std::unique_ptr<RequestResponse> SoapClient::updateTrip(const std::string& login, const std::string& passwd,
                                                        const TripUpdate& update)
{
    RequestWriter w("updateTrip");
    w.addString("login", login);
    w.addString("passwd", passwd);
    w.addRecord("update", update);
    std::string answer = exchange("updateTrip", w.text());
    return readRequestResponse(answer);
}

std::unique_ptr<RequestResponse> SoapClient::updateTrips(const std::string& login, const std::string& passwd,
                                                         const ArrayOfTripUpdate& updates)
{
    RequestWriter w("updateTrips");
    w.addString("login", login);
    w.addString("passwd", passwd);
    w.addUpdateList("updates", updates);
    std::string answer = exchange("updateTrips", w.text());
    return readRequestResponse(answer);
}

std::shared_ptr<WebServiceSoap> GetWebServiceSoap(const std::string& addr, std::shared_ptr<SoapClient> client)
{
    if (!client)
        client = std::make_shared<SoapClient>();
    // A given client is moved too: with an empty address it goes back to ServiceEndpoint(),
    // whatever endpoint it had.
    client->setEndpoint(addr.empty() ? ServiceEndpoint() : addr);
    return client;
}

}  // namespace orvanta::service
