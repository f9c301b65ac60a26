#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanta::service {

// Every failure of a service call; what() is the text callers show or log.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why an exchange failed, where the transport can tell: the steps before an
// answer (the name, the connection, the server's certificate), or the time.
enum class TransportFailure {
    Other,
    HostNotFound,
    NoConnection,        // refused, or not made within the connect limit
    TimedOut,            // connected, but the answer did not come within the limits
    UnknownIssuer,       // no trusted CA signed the certificate (or it signed itself)
    CertificateExpired,  // or not valid yet
    WrongHostName,       // the certificate is for another host
    CertificateRefused,  // any other reason the certificate does not verify
};

// The HTTP exchange failed, was refused by status, or had a non-SOAP content type.
class TransportError : public ServiceError {
public:
    explicit TransportError(const std::string& message, int statusCode = 0,
                            TransportFailure failure = TransportFailure::Other)
        : ServiceError(message), statusCode_(statusCode), failure_(failure)
    {}
    int statusCode() const noexcept { return statusCode_; }
    TransportFailure failure() const noexcept { return failure_; }

private:
    int statusCode_;
    TransportFailure failure_;
};

// A SOAP Fault in the body, or a header entry we must understand but do not.
class ServiceFault : public ServiceError {
public:
    explicit ServiceFault(const std::string& message, std::string faultCode = {}, std::string faultActor = {},
                          std::string detail = {})
        : ServiceError(message), faultCode_(std::move(faultCode)), faultActor_(std::move(faultActor)),
          detail_(std::move(detail))
    {}
    const std::string& faultCode() const noexcept { return faultCode_; }
    const std::string& faultActor() const noexcept { return faultActor_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    std::string faultCode_, faultActor_, detail_;
};

// The answer is XML but not what a record or envelope can be made of.
class ConversionError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// The answer is not well-formed XML; the message is the XML reader's.
class XmlParseError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// printf-style "%s"/"%d" substitution for the fixed message templates.
std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace orvanta::service
