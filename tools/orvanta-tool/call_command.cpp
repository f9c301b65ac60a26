#include "tools/orvanta-tool/call_command.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>

#include "platform/journal_stdout.h"
#include "service/errors.h"
#include "service/soap_client.h"
#include "service/value_text.h"
#include "tools/orvanta-tool/job_options.h"
#include "service/record_json.h"

namespace orvanta::tool {
namespace {

using namespace orvanta::service;

// Turns a ConversionError into a UsageError, so that a mistyped id counts as wrong use of the
// command and not as a failed call.
std::int32_t parseId(const std::string& text)
{
    try {
        return parseInteger(text);
    } catch (const ConversionError&) {
        throw cli::UsageError{"not a trip id: " + text};
    }
}

// The service's 32-bit integers: QJsonValue::toInt() would turn 5.5 or 1e12
// into 0 without a word, and a wrong id must never reach the service.
std::int32_t wholeNumber(const QString& key, const QJsonValue& value)
{
    const double d = value.toDouble();
    if (!value.isDouble() || d != std::trunc(d) || d < double(INT32_MIN) || d > double(INT32_MAX))
        throw cli::UsageError{key.toStdString() + " must be a whole 32-bit number"};
    return std::int32_t(d);
}

// {"TripId":5,"StatusCode":3,"Price":0,"ExtRemarks":"x"}; a key left out is not specified.
std::unique_ptr<TripUpdate> updateFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw cli::UsageError{"a TripUpdate must be a JSON object"};
    auto update = std::make_unique<TripUpdate>();
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        // ExtRemarks or Price with the wrong type falls through to the last branch, so a Price
        // given as text is refused rather than dropped. StatusCode and TripId leave the type check
        // to wholeNumber.
        if (key == "ExtRemarks" && it->isString())
            update->ExtRemarks.set(it->toString().toStdString());
        else if (key == "Price" && it->isDouble())
            update->Price = it->toDouble();
        else if (key == "StatusCode")
            update->StatusCode = wholeNumber(key, *it);
        else if (key == "TripId")
            update->TripId = wholeNumber(key, *it);
        else
            throw cli::UsageError{"unknown or mistyped TripUpdate key: " + key.toStdString()};
    }
    return update;
}

QJsonValue parseJson(const std::string& text)
{
    QJsonParseError error;
    // Wrapped so a bare value parses too.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]"), &error);
    // The array must hold exactly one value: 5 becomes [5] and passes, while 1,2 becomes [1,2]
    // with size 2 and is refused, as is blank text, which gives an array of size 0.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw cli::UsageError{"not valid JSON: " + text};
    return doc.array().at(0);
}

std::unique_ptr<RequestResponse> invoke(WebServiceSoap& service, const std::string& op, const std::string& login,
                                        const std::string& passwd, const std::vector<std::string>& rest)
{
    const auto needArg = [&](bool wanted) {
        // The count must match exactly, so a surplus argument is refused as well as a missing one.
        if (rest.size() != (wanted ? 1u : 0u))
            throw cli::UsageError{op + (wanted ? " takes one argument" : " takes no argument")};
    };
    if (op == "retrieveTrips") {
        needArg(false);
        return service.retrieveTrips(login, passwd);
    }
    if (op == "confirmTrip") {
        needArg(true);
        return service.confirmTrip(login, passwd, parseId(rest[0]));
    }
    if (op == "confirmTrips") {
        needArg(true);
        ArrayOfInt ids;
        std::stringstream s(rest[0]);
        // "5,7" gives the ids 5 and 7 in that order. One bad piece throws out of the loop, so no
        // part of the list is confirmed.
        for (std::string id; std::getline(s, id, ',');)
            ids.push_back(parseId(id));
        return service.confirmTrips(login, passwd, ids);
    }
    if (op == "updateTrip") {
        needArg(true);
        const auto update = updateFromJson(parseJson(rest[0]));
        return service.updateTrip(login, passwd, *update);
    }
    if (op == "updateTrips") {
        needArg(true);
        const QJsonValue list = parseJson(rest[0]);
        if (!list.isArray())
            throw cli::UsageError{"updateTrips takes a JSON array"};
        // updates holds plain pointers into the objects that owned keeps alive, so owned must last
        // until the call has returned. Growing the vector moves the unique_ptrs but not the
        // objects they point to. A JSON null keeps its place in the list as a null pointer.
        std::vector<std::unique_ptr<TripUpdate>> owned;
        ArrayOfTripUpdate updates;
        for (const QJsonValue& v : list.toArray()) {
            owned.push_back(v.isNull() ? nullptr : updateFromJson(v));
            updates.push_back(owned.back().get());
        }
        return service.updateTrips(login, passwd, updates);
    }
    throw cli::UsageError{"unknown operation: " + op};
}

}  // namespace

int runCall(const std::vector<std::string>& args)
{
    std::string endpoint;
    TransportOptions options = TransportOptions::defaults();
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--endpoint") {
            endpoint = cli::optionValue(args, i);
        } else if (args[i] == "--ca-file") {
            cli::addCaFile(options, cli::optionValue(args, i));
        } else if (args[i].starts_with("--")) {
            throw cli::UsageError{"unknown option: " + args[i]};
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 3)
        throw cli::UsageError{
            "usage: orvanta-tool call [--endpoint URL] [--ca-file FILE] OPERATION LOGIN PASSWD [ARG]"};
    const std::vector<std::string> rest(positional.begin() + 3, positional.end());
    try {
        auto client = std::make_shared<SoapClient>(options);
        auto service = GetWebServiceSoap(endpoint, client);
        const auto reply = invoke(*service, positional[0], positional[1], positional[2], rest);
        std::cout << service::toJson(reply.get()) << std::endl;
        // A script or a monitor must see a refusal: only code 100 is done.
        if (reply && reply->Code == 100)
            return 0;
        platform::stderrLine(reply ? "the service answered with code " + std::to_string(reply->Code)
                                   : std::string("the service answered without a result record (not processed)"));
        return 1;
    } catch (const ServiceError& e) {
        platform::stderrLine(e.what());
        return 1;
    }
}

}  // namespace orvanta::tool
