/*
 * Plain data holders for the service's records, with ownership expressed in their types: a
 * response owns its trips, a trip its passengers and date-time values. Numbers and bools have a
 * default and no flag, strings and lists sit in Optional, and date-times are nullable pointers.
 * Trip has unique_ptr members and a declared destructor, so it can be neither copied nor moved;
 * lists hold pointers to it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/date_time_value.h"
#include "service/optional_field.h"

namespace orvanta::service {

// Common base of every record, so any of them can be released through it.
class ServiceRecord {
public:
    // readRequestResponse can return a RequestTripResponse as a RequestResponse; deleting it that
    // way needs the virtual destructor.
    virtual ~ServiceRecord() = default;
};

class Passenger;
class Trip;
class TripUpdate;

// Owning lists: a null entry is an empty entry.
using ArrayOfPassenger = std::vector<std::unique_ptr<Passenger>>;
using ArrayOfTrip = std::vector<std::unique_ptr<Trip>>;
using ArrayOfInt = std::vector<std::int32_t>;
// Passed to updateTrips only; the records stay the caller's.
using ArrayOfTripUpdate = std::vector<const TripUpdate*>;

using DateTimeRef = std::unique_ptr<DateTimeValue>;  // none = no value

class Passenger : public ServiceRecord {
public:
    // The reader leaves 0 when the element is missing and stores 0 when it is nil or empty, so the
    // three cases look alike.
    std::int32_t GroupSize = 0;
    Optional<std::string> ID;
    bool IsVIP = false;
    Optional<std::string> Name_;
    Optional<std::string> Title;

    bool NameSpecified() const { return Name_.specified(); }
};

class Trip : public ServiceRecord {
public:
    ~Trip() override;  // passengers first, then the list, then the date-times

    std::int32_t BookingNr = 0;
    Optional<std::string> CostCenter;
    // Null after reading means that the element was missing or marked xsi:nil.
    DateTimeRef DateTime;
    Optional<std::string> ExtRemarks;
    Optional<std::string> FinancialLocation;
    Optional<std::string> FlightFrom;
    Optional<std::string> FlightTo;
    Optional<std::string> FromAddress;
    Optional<std::string> FromCity;
    Optional<std::string> FromCountry;
    Optional<std::string> FromFixedLocation;
    Optional<std::string> FromFlightNumber;
    Optional<std::string> FromNumber;
    bool Invalid = false;
    bool IsViaTrip = false;
    Optional<ArrayOfPassenger> Passengers;
    Optional<std::string> PlacedBy;
    DateTimeRef PlacedDateTime;
    double Price = 0;
    bool Processed = false;
    Optional<std::string> ProjectNumber;
    Optional<std::string> Remarks;
    std::int32_t StatusCode = 0;
    Optional<std::string> Time;
    Optional<std::string> ToAddress;
    Optional<std::string> ToCity;
    Optional<std::string> ToCountry;
    Optional<std::string> ToFixedLocation;
    Optional<std::string> ToFlightNumber;
    Optional<std::string> ToNumber;
    std::int32_t TripId = 0;
    DateTimeRef UpdateTime;

    // True once set() has run, also with empty text: the reader sets a field for an element that
    // is empty or nil.
    bool CostCenterSpecified() const { return CostCenter.specified(); }
    bool ExtRemarksSpecified() const { return ExtRemarks.specified(); }
    bool PassengersSpecified() const { return Passengers.specified(); }
    bool RemarksSpecified() const { return Remarks.specified(); }
    bool ToFixedLocationSpecified() const { return ToFixedLocation.specified(); }
    bool ToFlightNumberSpecified() const { return ToFlightNumber.specified(); }
};

class TripUpdate : public ServiceRecord {
public:
    Optional<std::string> ExtRemarks;
    double Price = 0;
    std::int32_t StatusCode = 0;
    std::int32_t TripId = 0;

    bool ExtRemarksSpecified() const { return ExtRemarks.specified(); }
};

// Answer of confirmTrip, confirmTrips, updateTrip and updateTrips; Code 100 = success.
class RequestResponse : public ServiceRecord {
public:
    std::int32_t Code = 0;
    Optional<std::string> Message_;

    bool MessageSpecified() const { return Message_.specified(); }
};

// Answer of retrieveTrips; owns its trips.
class RequestTripResponse : public RequestResponse {
public:
    ~RequestTripResponse() override;

    // Unset when the answer has no TripArray element, set but empty when it has one without
    // entries. A nil entry is a null pointer, so test entries before use.
    Optional<ArrayOfTrip> TripArray;
};

}  // namespace orvanta::service
