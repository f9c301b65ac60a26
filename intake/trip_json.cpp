#include "intake/trip_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

#include "service/record_fields.h"

namespace orvanta::intake {
namespace {

using namespace orvanta::service;

std::string text(const QJsonValue& v)
{
    return v.toString().toStdString();
}

template <class R>
void readRecord(const QJsonObject& o, R& record)
{
    for (const FieldDesc<R>& field : RecordInfo<R>::fields) {
        const QJsonValue v = o.value(QString::fromUtf8(field.name.data(), qsizetype(field.name.size())));
        if (v.isUndefined())
            continue;
        std::visit(
            [&](auto member) {
                auto& value = record.*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::int32_t>) {
                    value = std::int32_t(v.toInteger());
                } else if constexpr (std::is_same_v<T, double>) {
                    value = v.isString() ? std::stod(text(v)) : v.toDouble();
                } else if constexpr (std::is_same_v<T, bool>) {
                    value = v.toBool();
                } else if constexpr (std::is_same_v<T, DateTimeRef>) {
                    if (!v.isNull())
                        value = std::make_unique<DateTimeValue>(text(v));
                } else if constexpr (std::is_same_v<T, Optional<std::string>>) {
                    value.set(text(v));
                } else if constexpr (std::is_same_v<T, Optional<ArrayOfPassenger>>) {
                    ArrayOfPassenger list;
                    for (const QJsonValue& entry : v.toArray()) {
                        if (entry.isNull()) {
                            list.push_back(nullptr);
                            continue;
                        }
                        auto p = std::make_unique<Passenger>();
                        readRecord(entry.toObject(), *p);
                        list.push_back(std::move(p));
                    }
                    value.set(std::move(list));
                }
                // A trip holds no list of trips.
            },
            field.member);
    }
}

}  // namespace

std::unique_ptr<service::Trip> tripFromJson(const std::string& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("de rit in het rittenjournaal is onleesbaar: " + error.errorString().toStdString());
    auto trip = std::make_unique<service::Trip>();
    try {
        readRecord(doc.object(), *trip);
    } catch (const std::exception& e) {
        throw std::runtime_error("de rit in het rittenjournaal is onleesbaar: " + std::string(e.what()));
    }
    return trip;
}

}  // namespace orvanta::intake
