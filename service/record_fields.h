/*
 * Pairs wire names with member pointers in constexpr tables, so the request writer and the
 * response reader share one description of a record. Both loop over RecordInfo's fields and
 * std::visit the member pointer, whose type selects the conversion. The writer emits elements in
 * table order; the reader uses that order as a search hint. A member without a row here is neither
 * written nor read.
 */
#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "service/records.h"

namespace orvanta::service {

// One field of a record: its element name on the wire and where it lives.
// The member pointer's type says the field's kind.
template <class R>
struct FieldDesc {
    std::string_view name;
    // Writer and reader branch on these types and treat whatever is left over as a list, so a new
    // kind needs its own branch in both.
    std::variant<std::int32_t R::*, double R::*, bool R::*, Optional<std::string> R::*, DateTimeRef R::*,
                 Optional<ArrayOfTrip> R::*, Optional<ArrayOfPassenger> R::*>
        member;
};

// Per record type: the XML type name and the fields in declaration (= wire) order.
template <class R>
struct RecordInfo;

template <>
struct RecordInfo<Passenger> {
    using R = Passenger;
    static constexpr std::string_view typeName = "Passenger";
    // The size must equal the number of rows: too many do not compile, too few leave entries with
    // an empty name and a null member pointer, which writeRecord would follow.
    static constexpr std::array<FieldDesc<R>, 5> fields{{
        {"GroupSize", &R::GroupSize},
        {"ID", &R::ID},
        {"IsVIP", &R::IsVIP},
        {"Name", &R::Name_},
        {"Title", &R::Title},
    }};
};

template <>
struct RecordInfo<Trip> {
    using R = Trip;
    static constexpr std::string_view typeName = "Trip";
    static constexpr std::array<FieldDesc<R>, 32> fields{{
        {"BookingNr", &R::BookingNr},
        {"CostCenter", &R::CostCenter},
        {"DateTime", &R::DateTime},
        {"ExtRemarks", &R::ExtRemarks},
        {"FinancialLocation", &R::FinancialLocation},
        {"FlightFrom", &R::FlightFrom},
        {"FlightTo", &R::FlightTo},
        {"FromAddress", &R::FromAddress},
        {"FromCity", &R::FromCity},
        {"FromCountry", &R::FromCountry},
        {"FromFixedLocation", &R::FromFixedLocation},
        {"FromFlightNumber", &R::FromFlightNumber},
        {"FromNumber", &R::FromNumber},
        {"Invalid", &R::Invalid},
        {"IsViaTrip", &R::IsViaTrip},
        {"Passengers", &R::Passengers},
        {"PlacedBy", &R::PlacedBy},
        {"PlacedDateTime", &R::PlacedDateTime},
        {"Price", &R::Price},
        {"Processed", &R::Processed},
        {"ProjectNumber", &R::ProjectNumber},
        {"Remarks", &R::Remarks},
        {"StatusCode", &R::StatusCode},
        {"Time", &R::Time},
        {"ToAddress", &R::ToAddress},
        {"ToCity", &R::ToCity},
        {"ToCountry", &R::ToCountry},
        {"ToFixedLocation", &R::ToFixedLocation},
        {"ToFlightNumber", &R::ToFlightNumber},
        {"ToNumber", &R::ToNumber},
        {"TripId", &R::TripId},
        {"UpdateTime", &R::UpdateTime},
    }};
};

template <>
struct RecordInfo<TripUpdate> {
    using R = TripUpdate;
    static constexpr std::string_view typeName = "TripUpdate";
    // Price, StatusCode and TripId are written even when they are 0; ExtRemarks is left out until
    // it has been set.
    static constexpr std::array<FieldDesc<R>, 4> fields{{
        {"ExtRemarks", &R::ExtRemarks},
        {"Price", &R::Price},
        {"StatusCode", &R::StatusCode},
        {"TripId", &R::TripId},
    }};
};

template <>
struct RecordInfo<RequestResponse> {
    using R = RequestResponse;
    static constexpr std::string_view typeName = "RequestResponse";
    static constexpr std::array<FieldDesc<R>, 2> fields{{
        {"Code", &R::Code},
        {"Message", &R::Message_},
    }};
};

template <>
struct RecordInfo<RequestTripResponse> {
    using R = RequestTripResponse;
    // Compared with the xsi:type of a result to pick this derived record. The casts below turn
    // base-class member pointers into the ones FieldDesc holds for R.
    static constexpr std::string_view typeName = "RequestTripResponse";
    // Base-record fields first; the "Message" rename holds here too.
    static constexpr std::array<FieldDesc<R>, 3> fields{{
        {"Code", static_cast<std::int32_t R::*>(&RequestResponse::Code)},
        {"Message", static_cast<Optional<std::string> R::*>(&RequestResponse::Message_)},
        {"TripArray", &R::TripArray},
    }};
};

// XML name of one list entry, by element record type.
template <class R>
constexpr std::string_view entryName = RecordInfo<R>::typeName;

}  // namespace orvanta::service
