/*
 * Builds a SOAP answer as one string by appending an envelope head, a block per trip and the
 * closing tags. The trips differ only in their id, so the same count gives the same bytes each
 * time and timings over it can be compared.
 */
#include "bench/trip_response.h"

namespace orvanta::bench {

std::string tripResponse(int trips)
{
    std::string s;
    // Room is taken up front, 1,600 bytes a trip and 512 for the envelope, to spare regrowing and
    // copying the string; 10,000 trips reserve 16,000,512 bytes. The cast comes first so the
    // product is computed as size_t and not as int.
    s.reserve(size_t(trips) * 1600 + 512);
    s += "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<soap:Body><retrieveTripsResponse xmlns=\"https://trips.example.com/\"><retrieveTripsResult>"
         "<Code>100</Code><Message>OK</Message><TripArray>";
    for (int i = 0; i < trips; ++i) {
        // Starting at 100000 keeps the id at six digits for the first 900,000 trips, so those
        // blocks are equally long. Trip 0 gets 100000, with passengers P-100000-1 and P-100000-2.
        const std::string id = std::to_string(100000 + i);
        // The values vary in form on purpose of coverage: times with an offset, with milliseconds
        // and with neither, an &amp; entity to resolve, and a two-byte UTF-8 letter written as
        // \xc3\xab.
        s += "<Trip><BookingNr>" + id
           + "</BookingNr><CostCenter>KP-4711</CostCenter>"
             "<DateTime>2009-12-04T14:30:00+01:00</DateTime><ExtRemarks>Bel bij aankomst</ExtRemarks>"
             "<FinancialLocation>Head Office</FinancialLocation><FlightFrom>Amsterdam</FlightFrom>"
             "<FlightTo>London Heathrow</FlightTo><FromAddress>Stationsplein</FromAddress>"
             "<FromCity>Amsterdam</FromCity><FromCountry>NL</FromCountry><FromFixedLocation>Centraal</"
             "FromFixedLocation>"
             "<FromFlightNumber>KL1001</FromFlightNumber><FromNumber>12a</FromNumber><Invalid>false</Invalid>"
             "<IsViaTrip>false</IsViaTrip><Passengers>"
             "<Passenger><GroupSize>1</GroupSize><ID>P-"
           + id
           + "-1</ID><IsVIP>true</IsVIP><Name>Jansen</Name>"
             "<Title>Dhr.</Title></Passenger>"
             "<Passenger><GroupSize>2</GroupSize><ID>P-"
           + id
           + "-2</ID><IsVIP>false</IsVIP>"
             "<Name>de Vries-Zo\xc3\xab</Name><Title>Mevr.</Title></Passenger></Passengers>"
             "<PlacedBy>Secretariaat</PlacedBy><PlacedDateTime>2009-12-01T09:12:45.123+01:00</PlacedDateTime>"
             "<Price>42.5</Price><Processed>false</Processed><ProjectNumber>PRJ-2009-77</ProjectNumber>"
             "<Remarks>Twee koffers &amp; een rolstoel</Remarks><StatusCode>0</StatusCode><Time>14:30</Time>"
             "<ToAddress>Catharijnesingel</ToAddress><ToCity>Utrecht</ToCity><ToCountry>NL</ToCountry>"
             "<ToFixedLocation>Jaarbeurs</ToFixedLocation><ToFlightNumber>BA431</ToFlightNumber><ToNumber>1</ToNumber>"
             "<TripId>"
           + id + "</TripId><UpdateTime>2009-12-02T10:00:00</UpdateTime></Trip>";
    }
    // Closes the elements in the reverse order of the head; the two literals have to be changed
    // together or the answer is no longer well-formed.
    s += "</TripArray></retrieveTripsResult></retrieveTripsResponse></soap:Body></soap:Envelope>";
    return s;
}

}  // namespace orvanta::bench
