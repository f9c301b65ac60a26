#include "service/errors.h"
#include "service/service_constants.h"
#include "tools/check/check_steps.h"

namespace orvanta::tool {
namespace {

// host[:port] of an endpoint URL.
std::string hostOf(const std::string& url)
{
    const size_t start = url.find("://");
    const size_t from = start == std::string::npos ? 0 : start + 3;
    return url.substr(from, url.find('/', from) - from);
}

// The host of host[:port] (an IPv6 address without its brackets).
std::string hostAlone(const std::string& hostPort)
{
    if (hostPort.starts_with("["))
        return hostPort.substr(1, hostPort.find(']') - 1);
    return hostPort.substr(0, hostPort.find(':'));
}

}  // namespace

void checkService(const CheckedLink& link, CheckReport& report)
{
    const std::string endpoint = link.options.endpoint.empty() ? service::ServiceEndpoint() : link.options.endpoint;
    const std::string host = hostOf(endpoint);
    const std::string reached = "service host " + host, certificate = "certificate of " + host,
                      request = "trip request";
    for (const std::string& fault : link.options.caFileFaults)
        report.problem("CA file", fault + "; until then the link trusts only the system's CAs");
    const std::string leftOut = link.options.caFileFaults.empty() ? "" : "; the CA file above was left out";
    if (!link.loaded) {
        for (const std::string& step : {reached, certificate, request})
            report.skipped(step, "the settings did not load (no login to try)");
        return;
    }
    const config::SettingsRecord& s = link.loaded->settings;
    const std::string login = s.text("SoapInlognaam");
    // The host was reached and, over https, its certificate taken: what was shown before the request failed or answered.
    const auto reachedAndVerified = [&](const char* how) {
        report.ok(reached, std::string(how) + " at " + endpoint);
        if (endpoint.starts_with("https:"))
            report.ok(certificate, "verifies against the trusted CAs");
        else
            report.skipped(certificate, "the endpoint is no https address");
    };
    try {
        // retrieveTrips only: it changes nothing at the service (no confirmTrip, no updateTrip).
        const auto reply = link.options.makeClient()->retrieveTrips(login, s.text("SoapWachtwoord"));
        reachedAndVerified("resolves and answers");
        const int code = reply ? reply->Code : 0;
        if (!reply) {
            report.problem(request, "retrieveTrips as " + login
                                        + ": the service answered without a result (no RequestTripResponse), so "
                                          "the link fetches no trips; check the endpoint with the customer");
        } else if (code == 100) {
            const size_t trips = reply->TripArray.value().size();
            report.ok(request, "retrieveTrips as " + login + ": code 100 (OK), " + std::to_string(trips)
                                   + (trips == 1 ? " trip" : " trips") + " waiting");
        } else {
            const std::string message = reply && !reply->Message_.value().empty() ? " (" + reply->Message_.value() + ")"
                                                                                  : "";
            report.problem(request, "retrieveTrips as " + login
                                        + ": the service refused the login or the request, "
                                          "code "
                                        + std::to_string(code) + message
                                        + "; check SoapInlognaam and SoapWachtwoord with the customer");
        }
    } catch (const service::TransportError& e) {
        using service::TransportFailure;
        const std::string said = e.what();
        switch (e.failure()) {
        case TransportFailure::HostNotFound:
            report.problem(reached, "does not resolve (" + said
                                        + "); check --service-host (an instance's "
                                          "/etc/orvanta/NAME.env) and DNS: getent hosts "
                                        + hostAlone(host));
            report.skipped(certificate, "the host did not resolve");
            report.skipped(request, "the host did not resolve");
            return;
        case TransportFailure::NoConnection:
            report.problem(reached, "no connection (" + said + "); is the service up, and the port open from here?");
            report.skipped(certificate, "no connection");
            report.skipped(request, "no connection");
            return;
        case TransportFailure::UnknownIssuer:
        case TransportFailure::CertificateExpired:
        case TransportFailure::WrongHostName:
        case TransportFailure::CertificateRefused: {
            const char* why = e.failure() == TransportFailure::UnknownIssuer
                                ? "unknown issuer: no trusted CA signed it (or the service does not send the "
                                  "certificate between its own and its CA's); give its CA with --ca-file (from "
                                  "/etc/orvanta), or copy it to /usr/local/share/ca-certificates/NAME.crt and run "
                                  "update-ca-certificates"
                            : e.failure() == TransportFailure::CertificateExpired
                                ? "expired (or not valid yet): the service must renew it, or this machine's clock "
                                  "is wrong"
                            : e.failure() == TransportFailure::WrongHostName
                                ? "wrong name: it is for another host; check --service-host"
                                : "refused";
            report.ok(reached, "resolves and takes a connection at " + endpoint);
            report.problem(certificate, std::string(why) + " (" + said + ")"
                                            + (e.failure() == TransportFailure::UnknownIssuer ? leftOut : ""));
            report.skipped(request, "the certificate did not verify");
            return;
        }
        case TransportFailure::TimedOut:
        case TransportFailure::Other: break;
        }
        reachedAndVerified(e.failure() == TransportFailure::TimedOut ? "resolves and takes a connection"
                                                                     : "resolves and answers");
        report.problem(request, "retrieveTrips as " + login + ": " + said);
    } catch (const service::ServiceError& e) {
        reachedAndVerified("resolves and answers");
        report.problem(request, "retrieveTrips as " + login + ": " + e.what()
                                    + "; a fault from the service: check the login and the endpoint");
    }
}

}  // namespace orvanta::tool
