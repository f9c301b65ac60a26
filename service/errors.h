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

// The HTTP exchange failed, was refused by status, or had a non-SOAP content type.
class TransportError : public ServiceError {
public:
    explicit TransportError(const std::string& message, int statusCode = 0)
        : ServiceError(message), statusCode_(statusCode)
    {}
    int statusCode() const noexcept { return statusCode_; }

private:
    int statusCode_;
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
