/*
 * Feeds hand-written SOAP answers to readRequestResponse and readRetrieveTripsResponse and checks
 * the records or exceptions that come out. Small builders wrap a fragment in an envelope and an
 * operation element, so that a test spells out little more than the part it is about.
 * Parameterised tables cover the envelope rules and the rejected field values, and a table of
 * member pointers covers the Trip fields one by one. The test's smart pointer owns the returned
 * record, so references taken into it hold only until that pointer is reassigned or destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <variant>

#include "service/errors.h"
#include "service/response_reader.h"
#include "service/service_constants.h"

using namespace orvanta::service;

namespace {

const std::string kNs = "https://trips.example.com/";  // the reader does not check the wrapper's namespace

// Both arguments go in as raw XML, and a header has to bring its own soap:Header element. The soap
// and xsi prefixes are bound here, which lets the fragments use xsi:nil or soap:Fault without
// declaring them.
std::string envelope(const std::string& body, const std::string& header = "")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         + header + "<soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// The default namespace set on the wrapper is inherited by the unprefixed elements in inner. With
// op "confirmTrip" the wrapper becomes confirmTripResponse.
std::string wrapped(const std::string& op, const std::string& inner)
{
    return envelope("<" + op + "Response xmlns=\"" + kNs + "\">" + inner + "</" + op + "Response>");
}

// Turns the outcome into one string so that a table row can state it. The marker for no error
// differs from the empty message of a fault without a fault string, which keeps those two outcomes
// apart. An exception that is not a ServiceError passes through and fails the test.
std::string errorOf(std::string body)
{
    try {
        readRequestResponse(body);
    } catch (const ServiceError& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- envelope and fault rules, as a table of body -> error message ----

struct EnvelopeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits, as GoogleTest requires.
    const char* name;
    std::string body;
    // Compared in full; a row whose body should be accepted holds the "(no error)" marker from
    // errorOf.
    std::string message;
};

class EnvelopeRules : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeRules, Message)
{
    EXPECT_EQ(errorOf(GetParam().body), GetParam().message);
}

// Some rows pin more than their name says. FaultString in mixed case must still be found, and
// mustUnderstand counts as set for "TRUE" but not for "0". In NotXml the reported offset 8 is the
// letter a of the closing tag: the two opening tags fill offsets 0 to 5, and the bracket and slash
// take 6 and 7.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeRules,
    ::testing::Values(
        EnvelopeCase{
            "WrongRoot", "<a:Envelope xmlns:a=\"urn:x\"/>",
            "DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, urn:x:Envelope found"},
        EnvelopeCase{"WrongName", "<html/>",
                     "DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, :html found"},
        EnvelopeCase{"NoDocumentElement", "<?xml version=\"1.0\"?><!-- nothing -->", "Invalid SOAP Response"},
        EnvelopeCase{"Empty", "", "Invalid SOAP Response"},
        EnvelopeCase{"NoChildren", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"> </e:Envelope>",
                     "Invalid SOAP request"},
        EnvelopeCase{"TwoHeaders", envelope("", "<soap:Header/><soap:Header/>"), "Invalid SOAP response"},
        EnvelopeCase{
            "HeaderAfterBody",
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/><s:Header/></s:Envelope>",
            "Invalid SOAP response"},
        EnvelopeCase{"MustUnderstand", envelope("", "<soap:Header><Auth soap:mustUnderstand=\"TRUE\"/></soap:Header>"),
                     "Soap header Auth with attribute 'mustUnderstand' set to true was not handled"},
        EnvelopeCase{"FaultWithString",
                     envelope("<soap:Fault><faultcode>soap:Server</faultcode><FaultString>Login onbekend</FaultString>"
                              "</soap:Fault>"),
                     "Login onbekend"},
        EnvelopeCase{"FaultWithoutString", envelope("<soap:Fault><faultcode>x</faultcode></soap:Fault>"), ""},
        EnvelopeCase{"NotXml", "<a><b></a>", "Start-end tags mismatch at offset 8"},
        EnvelopeCase{"BadInteger", wrapped("confirmTrip", "<Result><Code>abc</Code></Result>"),
                     "'abc' is not a valid integer value"},
        EnvelopeCase{"HeaderIgnored",
                     envelope("<r><Result><Code>100</Code></Result></r>",
                              "<soap:Header><Info soap:mustUnderstand=\"0\"/></soap:Header>"),
                     "(no error)"}),
    [](const auto& info) { return info.param.name; });

// Checks the parts that only the derived ServiceFault carries. The detail is handed on as XML text
// with its own element around it, not as the bare content.
TEST(ResponseReader, FaultCarriesCodeActorAndDetail)
{
    std::string body = envelope("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>nee</faultstring>"
                                "<faultactor>svc</faultactor><detail><why>x</why></detail></soap:Fault>");
    try {
        readRequestResponse(body);
        FAIL();
    } catch (const ServiceFault& f) {
        EXPECT_STREQ(f.what(), "nee");
        EXPECT_EQ(f.faultCode(), "soap:Client");
        EXPECT_EQ(f.faultActor(), "svc");
        EXPECT_EQ(f.detail(), "<detail><why>x</why></detail>");
    }
}

// ---- result element selection ----

TEST(ResponseReader, ResultSelection)
{
    // A lone child of the wrapper is taken as the result whatever its name is.
    std::string one = wrapped("confirmTrip", "<Anything><Code>100</Code></Anything>");
    auto r = readRequestResponse(one);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 100);
    EXPECT_FALSE(r->MessageSpecified());

    // With several children the name decides. RETURN is picked in spite of its capitals, and ahead
    // of the later result element, which has no Code and would have read as 0.
    std::string several = wrapped("confirmTrip", "<a><Code>1</Code></a><RETURN><Code>2</Code></RETURN><result/>");
    r = readRequestResponse(several);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 2);

    // Several children and no known name give a null pointer rather than an exception, so callers
    // have to test the result before using it.
    std::string noMatch = wrapped("confirmTrip", "<a><Code>1</Code></a><b/>");
    EXPECT_EQ(readRequestResponse(noMatch), nullptr);

    std::string empty = wrapped("confirmTrip", "");
    EXPECT_EQ(readRequestResponse(empty), nullptr);

    std::string nil = wrapped("confirmTrip", "<Result xsi:nil=\"1\"/>");
    EXPECT_EQ(readRequestResponse(nil), nullptr);

    // An empty result element still makes a record, with its fields at their defaults; only a
    // missing or nil element gives null.
    std::string emptyResult = wrapped("confirmTrip", "<Result/>");
    r = readRequestResponse(emptyResult);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 0);
    EXPECT_FALSE(r->MessageSpecified());

    // An empty Message counts as specified and holds an empty text, unlike the absent one above.
    std::string emptyMessage = wrapped("confirmTrip", "<Result><Code>100</Code><Message/></Result>");
    r = readRequestResponse(emptyMessage);
    EXPECT_TRUE(r->MessageSpecified());
    EXPECT_EQ(r->Message_.value(), "");
}

TEST(ResponseReader, XsiTypeOfDerivedRecord)
{
    std::string body = envelope(
        "<r xmlns:t=\"" + ServiceNamespace()
        + "\"><Result xsi:type=\"t:RequestTripResponse\">"
          "<Code>100</Code><TripArray><Trip><TripId>4</TripId></Trip></TripArray></Result></r>");
    auto r = readRequestResponse(body);
    // The function returns a pointer to the base record, so the cast is what shows that xsi:type
    // chose the derived class. This pointer looks into r and must not be used once r is assigned
    // again below.
    auto* derived = dynamic_cast<RequestTripResponse*>(r.get());
    ASSERT_NE(derived, nullptr);
    ASSERT_EQ(derived->TripArray.value().size(), 1u);
    EXPECT_EQ(derived->TripArray.value()[0]->TripId, 4);

    // A type in another namespace is not ours: the expected type is made.
    std::string other = envelope("<r xmlns:t=\"urn:other\"><Result xsi:type=\"t:RequestTripResponse\">"
                                 "<Code>1</Code></Result></r>");
    r = readRequestResponse(other);
    EXPECT_EQ(dynamic_cast<RequestTripResponse*>(r.get()), nullptr);
}

// ---- records ----

const char* const kFullTrip =
    "<Trip><BookingNr>12</BookingNr><CostCenter>KP1</CostCenter><DateTime>2009-12-04T14:30:00+01:00</DateTime>"
    "<ExtRemarks>ext</ExtRemarks><FinancialLocation>Brug</FinancialLocation><FlightFrom>AMS</FlightFrom>"
    "<FlightTo>LHR</FlightTo><FromAddress>Dam</FromAddress><FromCity>Amsterdam</FromCity>"
    "<FromCountry>NL</FromCountry><FromFixedLocation>Schiphol</FromFixedLocation>"
    "<FromFlightNumber>KL1001</FromFlightNumber><FromNumber>1</FromNumber><Invalid>false</Invalid>"
    "<IsViaTrip>1</IsViaTrip><Passengers><Passenger><GroupSize>3</GroupSize><ID>p1</ID><IsVIP>true</IsVIP>"
    "<Name>Zo\xc3\xab</Name><Title>dr.</Title></Passenger><Passenger xsi:nil=\"true\"/></Passengers>"
    "<PlacedBy>Piet</PlacedBy><PlacedDateTime xsi:nil=\"true\"/><Price>12.5</Price><Processed>0</Processed>"
    "<ProjectNumber>P9</ProjectNumber><Remarks>a &amp; b</Remarks><StatusCode>6</StatusCode><Time>14:30</Time>"
    "<ToAddress>Kade</ToAddress><ToCity>Utrecht</ToCity><ToCountry>NL</ToCountry>"
    "<ToFixedLocation></ToFixedLocation><ToFlightNumber/><ToNumber>2</ToNumber><TripId>99</TripId>"
    "<UpdateTime></UpdateTime></Trip>";

// Reads one answer with all Trip elements present, mixing ordinary values with nil and empty ones,
// to show that neighbouring fields do not disturb each other.
TEST(ResponseReader, ReadsAFullTripWithPassengersAndEmptyValues)
{
    std::string body = wrapped("retrieveTrips", std::string("<retrieveTripsResult><Code>100</Code><TripArray>")
                                                    + kFullTrip + "</TripArray></retrieveTripsResult>");
    auto r = readRetrieveTripsResponse(body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->TripArray.value().size(), 1u);
    const Trip& t = *r->TripArray.value()[0];
    EXPECT_EQ(t.BookingNr, 12);
    EXPECT_EQ(t.CostCenter.value(), "KP1");
    ASSERT_TRUE(t.DateTime);
    EXPECT_EQ(t.DateTime->text(), "2009-12-04T14:30:00+01:00");
    EXPECT_EQ(t.DateTime->hour(), 14);
    EXPECT_EQ(t.FromFlightNumber.value(), "KL1001");
    EXPECT_FALSE(t.Invalid);
    EXPECT_TRUE(t.IsViaTrip);
    ASSERT_EQ(t.Passengers.value().size(), 2u);
    const Passenger& p = *t.Passengers.value()[0];
    EXPECT_EQ(p.GroupSize, 3);
    EXPECT_EQ(p.ID.value(), "p1");
    EXPECT_TRUE(p.IsVIP);
    EXPECT_EQ(p.Name_.value(), "Zo\xc3\xab");
    EXPECT_EQ(p.Title.value(), "dr.");
    // A nil list item keeps its slot as a null pointer, so the count stays 2 and code that walks
    // the list has to check each entry.
    EXPECT_EQ(t.Passengers.value()[1], nullptr);
    // A nil date-time gives no object at all, whereas the empty UpdateTime checked below gives an
    // object with no text and year 0.
    EXPECT_EQ(t.PlacedDateTime, nullptr);
    EXPECT_EQ(t.Price, 12.5);
    EXPECT_EQ(t.Remarks.value(), "a & b");
    EXPECT_EQ(t.StatusCode, 6);
    // An element with nothing in it is specified and empty, whether written as a pair of tags or
    // as one self-closed tag.
    EXPECT_TRUE(t.ToFixedLocationSpecified());
    EXPECT_EQ(t.ToFixedLocation.value(), "");
    EXPECT_TRUE(t.ToFlightNumberSpecified());
    EXPECT_EQ(t.TripId, 99);
    ASSERT_TRUE(t.UpdateTime);
    EXPECT_EQ(t.UpdateTime->text(), "");
    EXPECT_EQ(t.UpdateTime->year(), 0);
}

// Every Trip field by its member, written here apart from the reader's field
// table, so an entry there that points at another member is caught.
using TripMember = std::variant<std::int32_t Trip::*, double Trip::*, bool Trip::*, Optional<std::string> Trip::*,
                                DateTimeRef Trip::*, Optional<ArrayOfPassenger> Trip::*>;

// One row ties an element name to the member it must fill. The member pointer lets the same loop
// read any field of a Trip without naming it.
struct TripField {
    const char* element;
    TripMember member;
    // Inserted as it stands, so special characters must already be escaped here: "a &amp; b" on
    // the wire is read as "a & b".
    const char* xml;   // the element's content on the wire
    // Written in the notation of memberText: texts stand in single quotes, date-times follow "at
    // ", and passengers appear as a count.
    const char* read;  // what the member holds after reading it
};

// Each value has to differ from what a fresh Trip holds, or a field that is never read would still
// match its own row. The rows stand in wire order, because the last part of ReadsEveryTripField
// joins them as they come.
const TripField kTripFields[] = {
    {"BookingNr", &Trip::BookingNr, "12", "12"},
    {"CostCenter", &Trip::CostCenter, "KP1", "'KP1'"},
    {"DateTime", &Trip::DateTime, "2009-12-04T14:30:00+01:00", "at 2009-12-04T14:30:00+01:00"},
    {"ExtRemarks", &Trip::ExtRemarks, "ext", "'ext'"},
    {"FinancialLocation", &Trip::FinancialLocation, "Brug", "'Brug'"},
    {"FlightFrom", &Trip::FlightFrom, "AMS", "'AMS'"},
    {"FlightTo", &Trip::FlightTo, "LHR", "'LHR'"},
    {"FromAddress", &Trip::FromAddress, "Dam", "'Dam'"},
    {"FromCity", &Trip::FromCity, "Amsterdam", "'Amsterdam'"},
    {"FromCountry", &Trip::FromCountry, "NL", "'NL'"},
    {"FromFixedLocation", &Trip::FromFixedLocation, "Schiphol", "'Schiphol'"},
    {"FromFlightNumber", &Trip::FromFlightNumber, "KL1001", "'KL1001'"},
    {"FromNumber", &Trip::FromNumber, "1", "'1'"},
    {"Invalid", &Trip::Invalid, "true", "true"},
    {"IsViaTrip", &Trip::IsViaTrip, "1", "true"},
    {"Passengers", &Trip::Passengers, "<Passenger><Name>Zo\xc3\xab</Name></Passenger>", "1 passenger(s)"},
    {"PlacedBy", &Trip::PlacedBy, "Piet", "'Piet'"},
    {"PlacedDateTime", &Trip::PlacedDateTime, "2009-12-01T08:00:00", "at 2009-12-01T08:00:00"},
    {"Price", &Trip::Price, "12.5", "12.5"},
    {"Processed", &Trip::Processed, "true", "true"},
    {"ProjectNumber", &Trip::ProjectNumber, "P9", "'P9'"},
    {"Remarks", &Trip::Remarks, "a &amp; b", "'a & b'"},
    {"StatusCode", &Trip::StatusCode, "6", "6"},
    {"Time", &Trip::Time, "14:30", "'14:30'"},
    {"ToAddress", &Trip::ToAddress, "Kade", "'Kade'"},
    {"ToCity", &Trip::ToCity, "Utrecht", "'Utrecht'"},
    {"ToCountry", &Trip::ToCountry, "BE", "'BE'"},
    {"ToFixedLocation", &Trip::ToFixedLocation, "Station", "'Station'"},
    {"ToFlightNumber", &Trip::ToFlightNumber, "KL1002", "'KL1002'"},
    {"ToNumber", &Trip::ToNumber, "2", "'2'"},
    {"TripId", &Trip::TripId, "99", "99"},
    {"UpdateTime", &Trip::UpdateTime, "2009-12-02T09:15:00", "at 2009-12-02T09:15:00"},
};

// A member's value as text; what an unread member holds is its default.
std::string memberText(const Trip& trip, const TripMember& member)
{
    // The variant holds one of six kinds of member pointer. The lambda is compiled once for each,
    // and the type of the member behind the pointer selects the branch that formats it.
    return std::visit(
        [&](auto m) -> std::string {
            const auto& v = trip.*m;
            using T = std::remove_cvref_t<decltype(v)>;
            // A stream prints a double with six significant digits by default, so 12.5 appears as
            // "12.5"; a longer price in the table would come out rounded.
            std::ostringstream out;
            // Flags need their own branch because a stream would print them as 1 and 0. The last
            // branch is left with the passenger list and reports just its size, not the names in
            // it.
            if constexpr (std::is_same_v<T, bool>)
                out << (v ? "true" : "false");
            else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, double>)
                out << v;
            else if constexpr (std::is_same_v<T, DateTimeRef>)
                out << (v ? "at " + v->text() : "(nil)");
            else if constexpr (std::is_same_v<T, Optional<std::string>>)
                out << (v.specified() ? "'" + v.value() + "'" : "(none)");
            else
                out << (v.specified() ? std::to_string(v.value().size()) + " passenger(s)" : "(none)");
            return out.str();
        },
        member);
}

// Takes the expectation from a newly made Trip, so it follows the type's own defaults and needs no
// second list of them.
std::string defaultText(const TripMember& member)
{
    return memberText(Trip{}, member);
}

// Puts the content into the single Trip of an otherwise valid answer. The caller owns the record
// and must keep it alive while it looks at the Trip inside.
std::unique_ptr<RequestTripResponse> readTrip(const std::string& content)
{
    std::string body = wrapped("retrieveTrips", "<retrieveTripsResult><Code>100</Code><TripArray><Trip>" + content
                                                    + "</Trip></TripArray></retrieveTripsResult>");
    return readRetrieveTripsResponse(body);
}

std::string element(const TripField& f)
{
    return std::string("<") + f.element + ">" + f.xml + "</" + f.element + ">";
}

TEST(ResponseReader, ReadsEveryTripField)
{
    // Catches a row dropped from the table, which would otherwise shrink the test without any
    // failure.
    ASSERT_EQ(std::size(kTripFields), 32u);
    // One field at a time: it lands in its own member and nowhere else (this
    // also tells apart fields whose values look alike, such as the flags).
    for (const TripField& f : kTripFields) {
        // Adds the element name to each failure reported in this pass, since the checks below run
        // for all rows from the same line.
        SCOPED_TRACE(f.element);
        const auto r = readTrip(element(f));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->TripArray.value().size(), 1u);
        const Trip& t = *r->TripArray.value()[0];
        // Compares all 32 members on each of the 32 passes. Rows are told apart by address, which
        // works because both loops take references into the same array; a copy in either loop
        // would never match.
        for (const TripField& other : kTripFields)
            EXPECT_EQ(memberText(t, other.member), &other == &f ? other.read : defaultText(other.member))
                << "member " << other.element;
    }
    // All together, in wire order.
    std::string all;
    for (const TripField& f : kTripFields)
        all += element(f);
    // Repeats the check with all fields in one Trip, where reading one element could affect the
    // search for the next.
    const auto r = readTrip(all);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->TripArray.value().size(), 1u);
    for (const TripField& f : kTripFields)
        EXPECT_EQ(memberText(*r->TripArray.value()[0], f.member), f.read) << "member " << f.element;
}

TEST(ResponseReader, FieldsByExactLocalNameInAnyOrder)
{
    // The names around the fields are arbitrary: R, Foo and Bar are accepted because the result is
    // the only child and list items are taken by position. The x prefix is ignored too, so
    // x:TripId counts as the first TripId. Code follows the list, and BookingNr comes after
    // StatusCode.
    std::string body = wrapped(
        "retrieveTrips",
        "<x:R xmlns:x=\"urn:any\"><x:TripArray><Foo><x:TripId>5</x:TripId><tripid>9</tripid>"
        "<StatusCode>4</StatusCode><BookingNr>1</BookingNr><TripId>6</TripId><Unknown>z</Unknown></Foo>"
        "<Bar><TripId>7</TripId></Bar></x:TripArray><Code>100</Code></x:R>");
    auto r = readRetrieveTripsResponse(body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 100);
    ASSERT_EQ(r->TripArray.value().size(), 2u);
    const Trip& t = *r->TripArray.value()[0];
    EXPECT_EQ(t.TripId, 5);  // the first match wins; "tripid" is another name
    EXPECT_EQ(t.StatusCode, 4);
    EXPECT_EQ(t.BookingNr, 1);
    // Fields without an element stay unspecified, and the Unknown element is passed over without
    // an error.
    EXPECT_FALSE(t.CostCenterSpecified());
    EXPECT_FALSE(t.PassengersSpecified());
    EXPECT_EQ(r->TripArray.value()[1]->TripId, 7);
}

TEST(ResponseReader, EmptyAndNilValues)
{
    // Covers three ways of having no value: an empty element, xsi:nil and the older spelling
    // xsi:NULL. TripId and Remarks also carry text, to show that the attribute wins over the
    // content.
    std::string body = wrapped(
        "retrieveTrips",
        "<R><Code/><TripArray><Trip><TripId xsi:nil=\"true\">12</TripId><Price></Price>"
        "<Remarks xsi:NULL=\"1\">text</Remarks><Passengers/><DateTime xsi:NULL=\"true\"/></Trip></TripArray></R>");
    auto r = readRetrieveTripsResponse(body);
    ASSERT_TRUE(r);
    // An empty number reads as 0, while an empty flag is an error (see EmptyBoolean below).
    EXPECT_EQ(r->Code, 0);
    const Trip& t = *r->TripArray.value()[0];
    EXPECT_EQ(t.TripId, 0);
    EXPECT_EQ(t.Price, 0);
    // The NULL attribute empties the text but leaves the field specified, so the word "text" is
    // lost and an empty value remains.
    EXPECT_TRUE(t.RemarksSpecified());
    EXPECT_EQ(t.Remarks.value(), "");
    EXPECT_TRUE(t.PassengersSpecified());
    // An empty list element gives a specified list without entries, which differs from the
    // unspecified list of a Trip that has no Passengers element.
    EXPECT_TRUE(t.Passengers.value().empty());
    ASSERT_TRUE(t.DateTime);  // only xsi:nil leaves a date-time absent
    EXPECT_EQ(t.DateTime->text(), "");
}

// The XML is a complete Trip element, because it is placed beside a good one in the same list.
struct BadField {
    const char* name;
    const char* tripXml;
    const char* message;
};

class BadFields : public ::testing::TestWithParam<BadField> {};

// The first Trip in the answer is valid, yet the caller gets an exception and no partial list: one
// bad value rejects the whole answer.
TEST_P(BadFields, FailTheWholeCall)
{
    std::string body = wrapped("retrieveTrips",
                               std::string("<R><Code>100</Code><TripArray><Trip><TripId>1</TripId></Trip>")
                                   + GetParam().tripXml + "</TripArray></R>");
    try {
        readRetrieveTripsResponse(body);
        FAIL() << "accepted";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// The messages quote differing amounts of the input. A bad date shows the part before the T, a bad
// time the part after it, and a bad flag shows nothing after the colon. Overflow uses 99999999999,
// which is above 2147483647, the largest 32-bit integer, so it must be refused and not cut down.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFields,
    ::testing::Values(
        BadField{"VipYes", "<Trip><Passengers><Passenger><IsVIP>yes</IsVIP></Passenger></Passengers></Trip>",
                 "Invalid property element: "},
        BadField{"EmptyBoolean", "<Trip><Invalid/></Trip>", "Invalid property element: "},
        BadField{"DecimalComma", "<Trip><Price>12,5</Price></Trip>", "'12,5' is not a valid floating point value"},
        BadField{"BadDate", "<Trip><DateTime>09-12-04T14:30:00</DateTime></Trip>", "Invalid date string: 09-12-04"},
        BadField{"ShortTime", "<Trip><UpdateTime>2009-12-04T14:30</UpdateTime></Trip>", "Invalid time string: 14:30"},
        BadField{"Overflow", "<Trip><TripId>99999999999</TripId></Trip>",
                 "'99999999999' is not a valid integer value"}),
    [](const auto& info) { return info.param.name; });

TEST(ResponseReader, OtherEncodingsAreDetected)
{
    // ISO-8859-1 declared: "Zoë" arrives as one byte 0xEB and reads as UTF-8 text.
    std::string body = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r><x>"
                       "<Code>100</Code><Message>Zo\xeb</Message></x></r></s:Body></s:Envelope>";
    auto r = readRequestResponse(body);
    ASSERT_TRUE(r);
    // The byte 0xEB is U+00EB in ISO-8859-1, which UTF-8 writes as the two bytes C3 AB, so the
    // text grows from three bytes to four.
    EXPECT_EQ(r->Message_.value(), "Zo\xc3\xab");
}

TEST(ResponseReader, NoEntityExpansionFromThePeer)
{
    std::string body = "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY big \"boom\">]>"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r><x>"
                       "<Code>100</Code><Message>&big;</Message></x></r></s:Body></s:Envelope>";
    auto r = readRequestResponse(body);
    ASSERT_TRUE(r);
    // The entity declared in the DOCTYPE is not replaced: the reference stays as the five
    // characters it was written with, and the answer is still accepted.
    EXPECT_EQ(r->Message_.value(), "&big;");
}

}  // namespace
