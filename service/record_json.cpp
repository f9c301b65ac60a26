#include "service/record_json.h"

#include <cmath>
#include <cstdio>

#include "service/record_fields.h"
#include "service/value_text.h"

namespace orvanta::service {

void appendJsonString(std::string& out, std::string_view s)
{
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

namespace {

template <class R>
void appendRecord(std::string& out, const R& record)
{
    out += '{';
    bool first = true;
    for (const FieldDesc<R>& field : RecordInfo<R>::fields) {
        std::visit(
            [&](auto member) {
                const auto& value = record.*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (requires { value.specified(); })
                    if (!value.specified())
                        return;
                if (!first)
                    out += ',';
                first = false;
                appendJsonString(out, field.name);
                out += ':';
                if constexpr (std::is_same_v<T, std::int32_t>) {
                    out += integerText(value);
                } else if constexpr (std::is_same_v<T, double>) {
                    if (std::isfinite(value))
                        out += doubleText(value);
                    else
                        appendJsonString(out, doubleText(value));  // JSON has no NaN/INF
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += booleanText(value);
                } else if constexpr (std::is_same_v<T, DateTimeRef>) {
                    if (value)
                        appendJsonString(out, value->text());
                    else
                        out += "null";
                } else if constexpr (std::is_same_v<T, Optional<std::string>>) {
                    appendJsonString(out, value.value());
                } else {
                    out += '[';
                    for (size_t i = 0; i < value.value().size(); ++i) {
                        if (i)
                            out += ',';
                        if (const auto& entry = value.value()[i])
                            appendRecord(out, *entry);
                        else
                            out += "null";
                    }
                    out += ']';
                }
            },
            field.member);
    }
    out += '}';
}

}  // namespace

std::string toJson(const RequestResponse* record)
{
    std::string out;
    if (!record)
        out = "null";
    else if (auto* trips = dynamic_cast<const RequestTripResponse*>(record))
        appendRecord(out, *trips);
    else
        appendRecord(out, *record);
    return out;
}

std::string toJson(const Trip& trip)
{
    std::string out;
    appendRecord(out, trip);
    return out;
}

}  // namespace orvanta::service
